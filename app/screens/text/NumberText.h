#pragma once

#include <QString>

namespace Format {

// `value` in fixed-point notation with `decimals` decimals: the nearest representable step of the stored
// double (2.675 is held as 2.67499… and gives "2.67"), an exact tie going up ("1.25" → "1.3"). No
// thousands separator, and never "-0.00" for a value that rounds to zero.
QString fixedText(double value, int decimals);

// A short viewer count: "999", "12.3K", "2.5M". The unit follows the count itself, so 999,950 to 999,999
// read "1000.0K" and a million reads "1.0M".
QString formatViewers(qint64 count);

} // namespace Format
