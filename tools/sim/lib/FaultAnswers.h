#pragma once

#include "FaultSpec.h"
#include "HttpServer.h"

#include <functional>
#include <optional>

// A complete answer as an endpoint would send it.
struct HttpAnswer
{
    int status = 200;
    QByteArray body;
    HttpHeaders headers;
};

// The parts of a fault that every endpoint answers the same way.
namespace FaultAnswers {

// What an endpoint sends with an error status; by default a small HTML page.
using StatusAnswer = std::function<HttpAnswer(int status)>;
HttpAnswer htmlStatusAnswer(int status);

// Answers the request when the fault replaces the whole answer (status, hang, drop, redirect) and returns
// true; false for every other kind, which the endpoint carries out itself.
bool answerShared(const FaultSpec &fault, const HttpRequest &request, HttpResponder *responder,
    const StatusAnswer &statusAnswer = htmlStatusAnswer);

// How much of a body of `size` bytes a truncation sends: the fault's byte count, or half, and always less
// than the whole.
qsizetype truncatedBytes(const FaultSpec &fault, qsizetype size);

// Sends the answer, cut short when the fault is a truncation. True when the whole answer went to an open
// connection (what "served" means for the served log).
bool send(HttpResponder *responder, const HttpAnswer &answer, const std::optional<FaultSpec> &fault = {});

// Where a redirect loop sends the request: the same address with a marker switched on or off, so that two
// addresses follow each other for ever.
QByteArray loopLocation(const HttpRequest &request);

} // namespace FaultAnswers
