#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// One request to the overlay's server as its head says it: the request line and the few headers the
// server looks at. The server answers small GETs only, so it reads no further than the head: a request
// that announces a body is refused on the strength of its headers.
struct OverlayRequest
{
    // The most a head may take, request line and headers with their line ends and the empty line.
    static constexpr qsizetype MaxHeadSize = 16 * 1024;

    // Where the head ends in what a connection has sent so far (the offset past its empty line), or -1
    // while it goes on. Bytes before `searched` were looked at already (a head comes in pieces).
    static qsizetype headEnd(QByteArrayView received, qsizetype searched = 0);
    // The request of a whole head; nothing when it is not an HTTP/1.0 or 1.1 request head as RFC 9112
    // writes one (a line without a colon, a folded line, two Host headers, a Content-Length that is not a
    // number, another version).
    static std::optional<OverlayRequest> parse(QByteArrayView head);

    QByteArray method;
    // As sent: the path and the query, still percent-encoded.
    QByteArray target;
    // The Host header's value; nothing when there is no Host header.
    std::optional<QByteArray> host;
    // A Content-Length other than 0, or any Transfer-Encoding.
    bool announcesBody = false;
};
