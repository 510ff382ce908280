#include "OverlayRequest.h"

#include <QList>

#include <algorithm>

namespace {

bool isDigits(QByteArrayView text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// RFC 9110's token: the characters of a method and of a header's name.
bool isToken(QByteArrayView text)
{
    static constexpr QByteArrayView punctuation = "!#$%&'*+-.^_`|~";
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
            || punctuation.contains(c);
    });
}

QByteArrayView withoutCarriageReturn(QByteArrayView line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

} // namespace

qsizetype OverlayRequest::headEnd(QByteArrayView received, qsizetype searched)
{
    // The empty line ends with CRLF or, as RFC 9112 lets a server accept, a bare LF; the three bytes before
    // the new ones are looked at again in case the end was split.
    for (qsizetype i = std::max<qsizetype>(searched - 3, 0); i < received.size(); ++i) {
        if (received[i] != '\n')
            continue;
        if (i + 1 < received.size() && received[i + 1] == '\n')
            return i + 2;
        if (i + 2 < received.size() && received[i + 1] == '\r' && received[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

std::optional<OverlayRequest> OverlayRequest::parse(QByteArrayView head)
{
    QList<QByteArrayView> lines;
    for (qsizetype start = 0; start < head.size();) {
        const qsizetype end = head.indexOf('\n', start);
        const qsizetype stop = end < 0 ? head.size() : end;
        lines.append(withoutCarriageReturn(head.sliced(start, stop - start)));
        start = stop + 1;
    }
    // A client may send an empty line before the request line.
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;

    // method SP request-target SP HTTP-version, one space each.
    const QByteArrayView requestLine = lines.first();
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1)
        return std::nullopt;
    const QByteArrayView method = requestLine.first(firstSpace);
    const QByteArrayView target = requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = requestLine.sliced(lastSpace + 1);
    // Only the origin form ("/path?query"): an absolute address would name a host of its own.
    if (!isToken(method) || !target.startsWith('/') || target.contains(' ') || target.contains('\t')
        || target.contains('\r') || (version != "HTTP/1.1" && version != "HTTP/1.0"))
        return std::nullopt;

    OverlayRequest request;
    request.method = method.toByteArray();
    request.target = target.toByteArray();
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QByteArrayView line = lines[n];
        const qsizetype colon = line.indexOf(':');
        // A folded line starts with white space and has no name; RFC 9112 lets a server refuse it.
        if (colon <= 0 || !isToken(line.first(colon)))
            return std::nullopt;
        const QByteArrayView name = line.first(colon);
        const QByteArray value = line.sliced(colon + 1).trimmed().toByteArray();
        if (name.compare("Host", Qt::CaseInsensitive) == 0) {
            if (request.host)
                return std::nullopt;
            request.host = value;
        } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            if (!isDigits(value))
                return std::nullopt;
            // Any digit but 0 is a body, however long the number.
            if (!std::all_of(value.begin(), value.end(), [](char c) { return c == '0'; }))
                request.announcesBody = true;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            request.announcesBody = true;
        }
    }
    return request;
}
