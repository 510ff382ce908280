// The amount parser: any displayed amount gives a finite value and a three-letter code or none (an unknown
// sign), and naming the currency it parsed changes nothing.
#include "FuzzSupport.h"
#include "Superchat.h"

#include <QRegularExpression>

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = FuzzSupport::text(data, size);
    const auto [value, code] = Superchat::_parseAmount(text);
    FUZZ_CHECK(std::isfinite(value));
    static const QRegularExpression isoCode(QStringLiteral("^[A-Z]{3}$"));
    FUZZ_CHECK(code.isEmpty() || isoCode.match(code).hasMatch());

    const auto [again, sameCode] = Superchat::_parseAmount(text, code);
    FUZZ_CHECK(again == value && sameCode == code);
    return 0;
}
