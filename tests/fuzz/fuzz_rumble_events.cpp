// Rumble's chat event stream as the client reads it: bytes arrive in chunks of any size, the event-stream
// reader turns them into events and the event handler into rants. Each rant is reported once, for this
// stream, in dollars.
//
// The first byte of the input is not part of the stream: it picks how the rest is cut into chunks (0:
// all at once; otherwise sizes from 1 to 64 bytes drawn from it) and, with its top bit, a small bound on
// lines and events, so the bound's paths are reached with short inputs.
#include "EventStreamReader.h"
#include "FuzzSupport.h"
#include "RumbleEventHandler.h"

#include <QSet>

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t control = data[0];
    const char *stream = reinterpret_cast<const char *>(data + 1);
    const qsizetype streamSize = qsizetype(size - 1);

    const QString streamId = QStringLiteral("v6abc12");
    QSet<QString> reported;
    RumbleEventHandler handler(streamId, [&](const Superchat &rant) {
        FUZZ_CHECK(!rant.id.isEmpty());
        FUZZ_CHECK(!reported.contains(rant.id));
        reported.insert(rant.id);
        FUZZ_CHECK(rant.streamId == streamId);
        FUZZ_CHECK(rant.platform == Platform::rumble);
        FUZZ_CHECK(rant.currency == QLatin1String("USD"));
        FUZZ_CHECK(rant.amountRaw.startsWith(QLatin1Char('$')));
    });
    EventStreamReader reader((control & 0x80) ? 64 : EventStreamReader::DefaultMaxEventBytes);

    std::uint32_t state = control & 0x7f;
    qsizetype offset = 0;
    bool ok = true;
    while (ok && offset < streamSize) {
        qsizetype chunk = streamSize - offset;
        if (state != 0) {
            state = state * 1103515245u + 12345u;
            chunk = std::min<qsizetype>(chunk, 1 + (state >> 16) % 64);
        }
        QStringList events;
        ok = reader.feed(QByteArrayView(stream + offset, chunk), events);
        for (const QString &event : std::as_const(events))
            handler.handleSseData(event);
        offset += chunk;
    }
    if (ok) {
        reader.finish();
        return 0;
    }
    // A failed stream stays failed: the client reconnects rather than read on.
    FUZZ_CHECK(reader.hasFailed());
    QStringList after;
    FUZZ_CHECK(!reader.feed(QByteArrayView("data: {}\n\n"), after) && after.isEmpty());
    return 0;
}
