// The update manifest: any document either is refused as a whole (not an object, a known key of the
// wrong kind) or names a trimmed version that compares consistently with the running one.
#include "FuzzSupport.h"
#include "TypeError.h"
#include "UpdateInfo.h"
#include "UpdateService.h"

#include <QJsonDocument>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(FuzzSupport::bytes(data, size));
    if (!document.isObject())
        return 0;
    try {
        const UpdateInfo info = UpdateInfo::fromJson(document.object());
        FUZZ_CHECK(info.version == info.version.trimmed());
        const QString running = UpdateService::currentVersion();
        const int newer = UpdateService::_compareVersions(info.version, running);
        FUZZ_CHECK((newer > 0) == (UpdateService::_compareVersions(running, info.version) < 0));
    } catch (const TypeError &) {
        // A known key holding something other than text: the check fails and offers nothing.
    }
    return 0;
}
