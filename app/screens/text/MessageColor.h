#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace Format {

// The display colour of a message's `primaryColor` text, or nothing. Accepted forms:
// - "rgb(R,G,B" / "rgba(R,G,B,A" anywhere in the text (lower case, closing parenthesis optional);
//   channels keep their low 8 bits, A is a fraction scaled to 0–255 (0.5 → 128, 0.45 → 115);
// - the whole text "#RGB", "#RRGGBB" or "#AARRGGBB" (alpha first, as Rumble writes it).
std::optional<QColor> parseRgba(const std::optional<QString> &text);

} // namespace Format
