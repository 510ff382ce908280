// Version comparison, on up to three versions (one per input line): equal to itself, antisymmetric and
// transitive, so the update banner never flips between two versions.
#include "FuzzSupport.h"
#include "UpdateService.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QStringList lines = FuzzSupport::text(data, size).split(QLatin1Char('\n'));
    const QString a = lines.value(0);
    const QString b = lines.value(1);
    const QString c = lines.value(2);

    FUZZ_CHECK(UpdateService::_compareVersions(a, a) == 0);
    const int ab = sign(UpdateService::_compareVersions(a, b));
    FUZZ_CHECK(ab == -sign(UpdateService::_compareVersions(b, a)));
    const int bc = sign(UpdateService::_compareVersions(b, c));
    const int ac = sign(UpdateService::_compareVersions(a, c));
    if (ab <= 0 && bc <= 0)
        FUZZ_CHECK(ac <= 0);
    if (ab >= 0 && bc >= 0)
        FUZZ_CHECK(ac >= 0);
    return 0;
}
