// A YouTube watch page as the viewer-count poller reads it every minute: any page gives no count or a
// count that is not negative.
#include "FuzzSupport.h"
#include "ViewerCountService.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (const std::optional<int> count = ViewerCountService::parseYouTube(FuzzSupport::text(data, size)))
        FUZZ_CHECK(*count >= 0);
    return 0;
}
