#pragma once

#include <QString>

namespace Format {

// `value` in fixed-point notation with `decimals` decimals: the nearest representable step of the stored
// double (2.675 is held as 2.67499… and gives "2.67"), an exact tie going up ("1.25" → "1.3"). No
// thousands separator, and never "-0.00" for a value that rounds to zero.
QString fixedText(double value, int decimals);

// A viewer count in at most six characters: "999", "12.3K", "2.5M". A count whose thousands round up to
// 1000.0 is written in millions ("1.0M"), never as "1000.0K".
QString formatViewers(qint64 count);

} // namespace Format
