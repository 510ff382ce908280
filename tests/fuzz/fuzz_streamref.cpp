// Pasted stream addresses: whatever is accepted names a well-formed id, and a Rumble address (fetched as
// pasted, with the host in its plain form) is an http(s) address on Rumble's own host, as the network stack
// will read it, that names the same stream when pasted again.
#include "Config.h"
#include "FuzzSupport.h"
#include "StreamRef.h"

#include <QRegularExpression>
#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    // The real hosts, whatever the environment overrides.
    Config::setCurrent(Config {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = FuzzSupport::text(data, size);
    const std::optional<StreamRef> ref = StreamRef::parse(text);
    if (!ref)
        return 0;

    const Config &config = Config::current();
    if (ref->platform == Platform::youtube) {
        static const QRegularExpression videoId(QStringLiteral("^[a-zA-Z0-9_-]{11}$"));
        FUZZ_CHECK(videoId.match(ref->id).hasMatch());
        // The stream's own address, which names the same stream again.
        FUZZ_CHECK(ref->url == QStringLiteral("https://www.youtube.com/watch?v=") + ref->id);
        const std::optional<StreamRef> again = StreamRef::parse(ref->url);
        FUZZ_CHECK(again && again->id == ref->id);
        return 0;
    }

    static const QRegularExpression rumbleId(QStringLiteral("^(v[a-zA-Z0-9]+|[0-9]+)$"));
    FUZZ_CHECK(rumbleId.match(ref->id).hasMatch());
    // The address as pasted but for its host, which is in its plain form (lower case, no final dot), and
    // it names the same stream again.
    const QUrl fetched(ref->url, QUrl::TolerantMode);
    QUrl pasted(text.trimmed(), QUrl::TolerantMode);
    pasted.setHost(fetched.host());
    FUZZ_CHECK(fetched == pasted);
    FUZZ_CHECK(fetched.scheme() == QLatin1String("https") || fetched.scheme() == QLatin1String("http"));
    const QString host = fetched.host();
    FUZZ_CHECK(host == host.toLower() && !host.endsWith(QLatin1Char('.')));
    FUZZ_CHECK(host == config.rumbleDomain || host.endsWith(QLatin1Char('.') + config.rumbleDomain));
    const std::optional<StreamRef> again = StreamRef::parse(ref->url);
    FUZZ_CHECK(again && again->platform == ref->platform && again->id == ref->id && again->url == ref->url);
    return 0;
}
