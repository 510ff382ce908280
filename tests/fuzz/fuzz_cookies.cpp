// Rumble's Set-Cookie headers, one header value per NUL-separated piece of the input (Qt itself hands
// repeated headers back joined by line feeds): the Cookie header built from them holds each named cookie
// once, as name=value pairs joined by "; ".
#include "FuzzSupport.h"
#include "RumbleCookies.h"

#include <QSet>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> values = FuzzSupport::bytes(data, size).split('\0');
    const RumbleCookies::Captured captured = RumbleCookies::parse(RumbleCookies::joinSetCookie(values));

    QSet<QString> names;
    for (const QString &name : captured.names) {
        FUZZ_CHECK(!name.isEmpty());
        FUZZ_CHECK(!name.contains(QLatin1Char('=')) && !name.contains(QLatin1Char(';')));
        FUZZ_CHECK(!names.contains(name));
        names.insert(name);
    }
    if (captured.names.isEmpty())
        FUZZ_CHECK(captured.header.isEmpty());
    else
        FUZZ_CHECK(captured.header.split(QStringLiteral("; ")).size() == captured.names.size());
    return 0;
}
