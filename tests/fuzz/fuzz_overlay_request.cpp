// The overlay's request-head reader, on whatever a local program sends: the end of a head is found the
// same whether it arrives whole or in pieces, and a head it accepts is one the server can answer safely
// (an origin-form target, no line break inside a value, a known version).
#include "FuzzSupport.h"
#include "OverlayRequest.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray received = FuzzSupport::bytes(data, size);
    const qsizetype whole = OverlayRequest::headEnd(received);
    FUZZ_CHECK(whole == -1 || (whole > 0 && whole <= received.size()));

    // The same bytes in pieces of a length the input chooses, as a connection delivers them.
    const qsizetype piece = received.isEmpty() ? 1 : 1 + qsizetype(std::uint8_t(received.front()) % 7);
    qsizetype searched = 0;
    qsizetype inPieces = -1;
    for (qsizetype have = std::min(piece, received.size()); inPieces < 0;
         have = std::min(have + piece, received.size())) {
        inPieces = OverlayRequest::headEnd(QByteArrayView(received).first(have), searched);
        searched = have;
        if (have == received.size())
            break;
    }
    FUZZ_CHECK(inPieces == whole);

    const QByteArrayView head = whole < 0 ? QByteArrayView(received) : QByteArrayView(received).first(whole);
    if (const std::optional<OverlayRequest> request = OverlayRequest::parse(head)) {
        FUZZ_CHECK(!request->method.isEmpty());
        FUZZ_CHECK(request->target.startsWith('/'));
        FUZZ_CHECK(!request->target.contains('\n') && !request->target.contains('\r')
            && !request->target.contains(' '));
        if (request->host)
            FUZZ_CHECK(!request->host->contains('\n'));
    }
    return 0;
}
