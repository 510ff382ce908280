#pragma once

#include <QString>

#include <functional>

class MethodMessenger;

// The host's side of the window channel, on which the application asks for a dark or a light title bar.
namespace WindowChannel {

QString name();

// "setDarkMode" with a boolean calls setDarkTitleBar and then answers success with no value; without a
// boolean it answers the error "INVALID_ARGS" / "Expected a bool argument" and changes nothing. Every
// other method is not implemented.
void install(MethodMessenger *messenger, std::function<void(bool dark)> setDarkTitleBar);

} // namespace WindowChannel
