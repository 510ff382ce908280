#pragma once

#include "Superchat.h"

#include <QColor>
#include <QString>

// How a paid message's row looks for its read state.
namespace Format {

// A message is read once acknowledged (or fulfilled); read rows draw their texts in the muted colour.
bool isRead(const Superchat &message);

// The row's second line: the message, or "(sticker)" / "(no message)" when it has no text.
QString messageText(const Superchat &message);

struct RowColors
{
    QColor background; // transparent: no tint
    QColor bar;        // the 4-pixel left bar; transparent when hidden
};

// An unread row with a parseable colour is tinted with it (opacity 0.32 on dark, 0.12 on light) and its bar
// shows the colour as parsed; every other row has neither.
RowColors rowColors(const Superchat &message, bool darkTheme);

// "Mark read" on an unread row's toggle, "Mark unread" on a read one.
QString readToggleTooltip(const Superchat &message);

// The filled tick of a read row (green 600).
QColor readTickColor();

} // namespace Format
