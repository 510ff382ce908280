// The chat pop-out page: its initial data and the first continuation token, from any page text.
#include "FuzzSupport.h"
#include "YouTubeChatParser.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto initialData = YouTubeChatParser::extractInitialData(FuzzSupport::text(data, size));
    if (initialData) {
        const std::optional<QString> token = YouTubeChatParser::extractContinuation(*initialData);
        Q_UNUSED(token);
    }
    return 0;
}
