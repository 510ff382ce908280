// A Rumble stream page as the chat client reads it at start: the video's numeric id, the watching-now
// server it then asks for viewer counts, the title and the channel name. The server is one of Rumble's own
// (the page cannot send the client elsewhere), the id is digits only (it goes into that address) and the
// channel name is one line.
#include "Config.h"
#include "FuzzSupport.h"
#include "RumblePage.h"

#include <QRegularExpression>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString page = FuzzSupport::text(data, size);
    const QString hostPattern = Config().rumbleWatchingNowHostPattern;

    if (const std::optional<QString> fid = RumblePage::extractFid(page, hostPattern)) {
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        FUZZ_CHECK(digits.match(*fid).hasMatch());
    }
    if (const std::optional<QString> endpoint = RumblePage::extractWatchingNowEndpoint(page, hostPattern)) {
        static const QRegularExpression origin(QStringLiteral("^https://wn[0-9]\\.rumble\\.com$"));
        FUZZ_CHECK(origin.match(*endpoint).hasMatch());
    }
    const std::optional<QString> title = RumblePage::extractTitle(page);
    Q_UNUSED(title);
    if (const std::optional<QString> author = RumblePage::extractAuthor(page))
        FUZZ_CHECK(!author->contains(QLatin1Char('\n')));
    return 0;
}
