#pragma once

#include <QVariantList>

// The third-party components the application is built on, with the terms they are used under, for the
// about dialog's licence view.
namespace Licences {

// Each entry: { name, version, licence, text }, in the order they are listed.
QVariantList components();

} // namespace Licences
