// The settings file as the store reads it at start: any contents either give a map or are set aside,
// and every value that reads as one of the four types is written back in a form that reads the same.
#include "FuzzSupport.h"
#include "SettingsStore.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QString reason;
    const std::optional<QJsonObject> values
        = SettingsStore::parseContents(FuzzSupport::bytes(data, size), &reason);
    if (!values) {
        FUZZ_CHECK(!reason.isEmpty());
        return 0;
    }
    for (auto it = values->constBegin(); it != values->constEnd(); ++it) {
        const std::optional<SettingsStore::Value> value = SettingsStore::decode(it.value());
        if (!value)
            continue;
        const std::optional<SettingsStore::Value> again
            = SettingsStore::decode(SettingsStore::encode(*value));
        FUZZ_CHECK(again == value);
    }
    return 0;
}
