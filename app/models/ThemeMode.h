#pragma once

// The application's colour theme; the title bar follows it.
enum class ThemeMode { light, dark };
