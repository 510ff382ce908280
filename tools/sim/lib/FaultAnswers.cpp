/*
 * Carries out the faults that look alike on every endpoint and sends ordinary answers. An endpoint
 * offers its fault to answerShared first; a false return leaves the responder untouched, so the
 * endpoint can build its own answer and hand it to send, which applies a truncation if that was
 * the fault. Nothing is kept between calls: even a redirect loop carries its state in the address.
 */
#include "FaultAnswers.h"

namespace FaultAnswers {

namespace {

const QByteArray LoopMarker = "sim_loop";

} // namespace

HttpAnswer htmlStatusAnswer(int status)
{
    return HttpAnswer { status,
        "<!DOCTYPE html><html><body><h1>" + QByteArray::number(status) + ' ' + httpReasonPhrase(status)
            + "</h1></body></html>\n",
        { { "Content-Type", "text/html; charset=utf-8" } } };
}

bool answerShared(const FaultSpec &fault, const HttpRequest &request, HttpResponder *responder,
    const StatusAnswer &statusAnswer)
{
    switch (fault.kind) {
    case FaultKind::status: {
        // An empty statusAnswer falls back to the HTML page, since calling an empty std::function
        // throws.
        const HttpAnswer answer = statusAnswer ? statusAnswer(fault.number) : htmlStatusAnswer(fault.number);
        responder->send(answer.status, answer.body, answer.headers);
        return true;
    }
    case FaultKind::hang:
        responder->hang();
        return true;
    case FaultKind::drop:
        responder->drop();
        return true;
    case FaultKind::redirect: {
        // 307 keeps a POST a POST; 302 would turn the poll into a GET that the endpoint refuses.
        const int status = fault.number > 0 ? fault.number : request.method == "GET" ? 302 : 307;
        responder->send(status, {}, { { "Location", loopLocation(request) } });
        return true;
    }
    default:
        return false;
    }
}

qsizetype truncatedBytes(const FaultSpec &fault, qsizetype size)
{
    // For a body of 100 bytes, no number gives 50 and 500 gives 99; an empty body gives 0.
    const qsizetype wanted = fault.number >= 0 ? qsizetype(fault.number) : size / 2;
    return qBound<qsizetype>(0, wanted, qMax<qsizetype>(0, size - 1));
}

bool send(HttpResponder *responder, const HttpAnswer &answer, const std::optional<FaultSpec> &fault)
{
    if (!responder->isOpen())
        return false;
    if (fault && fault->kind == FaultKind::truncated) {
        responder->sendTruncated(
            answer.status, answer.body, truncatedBytes(*fault, answer.body.size()), answer.headers);
        return false;
    }
    responder->send(answer.status, answer.body, answer.headers);
    return true;
}

QByteArray loopLocation(const HttpRequest &request)
{
    // On the raw target, so the rest of the address keeps its exact encoding on every turn.
    QByteArray target = request.target;
    // "/watch?v=a" becomes "/watch?v=a&sim_loop=1", and the next turn cuts off the marker with its
    // separator.
    const QByteArray marker = LoopMarker + "=1";
    if (target.endsWith('?' + marker) || target.endsWith('&' + marker))
        target.chop(marker.size() + 1);
    else
        target += (target.contains('?') ? '&' : '?') + marker;
    // Without a Host header the Location is just the path, relative to this server.
    const QByteArray host = request.header("host");
    return host.isEmpty() ? target : "http://" + host + target;
}

} // namespace FaultAnswers
