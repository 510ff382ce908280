// One answer of YouTube's live-chat endpoint, as the chat client reads it: any body either fails as a
// whole with an exception or gives paid items that each hold a record with an id or say why not.
#include "FuzzSupport.h"
#include "YouTubeChatParser.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString videoId = QStringLiteral("abcDEF12345");
    try {
        const auto response = YouTubeChatParser::readChatResponse(FuzzSupport::bytes(data, size), videoId);
        for (const auto &item : response.paid) {
            FUZZ_CHECK(item.message.has_value() != !item.problem.isEmpty());
            // An id that is not a text leaves it empty; such an item is only a problem, never a message.
            if (item.id.isEmpty())
                FUZZ_CHECK(!item.message);
            if (item.message) {
                FUZZ_CHECK(item.message->id == item.id);
                FUZZ_CHECK(item.message->streamId == videoId);
                FUZZ_CHECK(item.message->platform == Platform::youtube);
            }
        }
    } catch (const std::exception &) {
        // A body that is not a JSON object: the client counts a failed poll.
    }
    return 0;
}
