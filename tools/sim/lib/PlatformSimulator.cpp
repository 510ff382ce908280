/*
 * Sends each request either to the control endpoint or to the modules' routes. The handler given
 * to the server tests the control prefix first, then offers the request to the routes in turn
 * until one claims it. handleControl() matches the rest of the path, then the method, and works on
 * the same fault plan, served log and pause switch that the modules reach through the accessors,
 * so a change made there holds for what they look up next. Refusals go out as plain text, results
 * as JSON.
 */
#include "PlatformSimulator.h"

#include <QJsonDocument>

namespace {

const HttpHeaders JsonHeaders { { "Content-Type", "application/json" } };
const HttpHeaders TextHeaders { { "Content-Type", "text/plain; charset=utf-8" } };

void sendJson(HttpResponder *responder, int status, const QJsonValue &value)
{
    // A value that is not an array is taken as an object; a bare number or string would go out as
    // {}, because toObject() yields an empty object for it.
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    responder->send(status, body + '\n', JsonHeaders);
}

void sendText(HttpResponder *responder, int status, const QString &text)
{
    responder->send(status, text.toUtf8() + '\n', TextHeaders);
}

void refuseMethod(HttpResponder *responder, const QByteArray &allowed)
{
    responder->send(405, "method not allowed\n", { { "Allow", allowed }, TextHeaders.first() });
}

} // namespace

PlatformSimulator::PlatformSimulator(QObject *parent)
    : QObject(parent)
{
    m_server.setHandler([this](const HttpRequest &request, HttpResponder *responder) {
        // Tested before the routes, so a module can neither claim a control address nor block it
        // with a fault.
        if (request.path().startsWith(QLatin1String(ControlPrefix))) {
            handleControl(request, responder);
            return;
        }
        for (const Route &route : std::as_const(m_routes)) {
            if (route(request, responder))
                return;
        }
        responder->send(404, "not found");
    });
}

void PlatformSimulator::handleControl(const HttpRequest &request, HttpResponder *responder)
{
    // sizeof counts the terminating null, hence the minus one: the prefix has 6 characters, so
    // "/_sim/faults" leaves "faults".
    const QString path = request.path().mid(qsizetype(sizeof(ControlPrefix)) - 1);
    const QByteArray &method = request.method;

    if (path == QLatin1String("faults")) {
        if (method == "GET") {
            sendJson(responder, 200, m_faults.toJson());
        } else if (method == "POST") {
            // One spec per line; all or nothing, so a script never runs with half of what it asked for.
            QList<FaultSpec> specs;
            const QStringList lines = QString::fromUtf8(request.body).split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QString line = lines.at(i).trimmed();
                if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                    continue;
                QString error;
                const std::optional<FaultSpec> spec = FaultSpec::parse(line, &error);
                if (!spec) {
                    // The number starts at 1 and counts blank and comment lines too, so it matches
                    // the line in the posted body. Nothing has been added to m_faults yet, so
                    // returning here leaves the plan unchanged.
                    sendText(responder, 400, QStringLiteral("line %1: %2").arg(i + 1).arg(error));
                    return;
                }
                specs.append(*spec);
            }
            // A body of blank lines and comments parses without an error but asks for nothing; it
            // gets a 400 rather than a 201 with an empty list.
            if (specs.isEmpty()) {
                sendText(responder, 400, QStringLiteral("no fault given (one spec per line in the body)"));
                return;
            }
            QJsonArray added;
            for (const FaultSpec &spec : std::as_const(specs)) {
                const int id = m_faults.add(spec);
                added.append(QJsonObject {
                    { QStringLiteral("id"), id }, { QStringLiteral("spec"), spec.toString() } });
            }
            sendJson(responder, 201, QJsonObject { { QStringLiteral("added"), added } });
        } else if (method == "DELETE") {
            sendJson(responder, 200, QJsonObject { { QStringLiteral("cleared"), m_faults.clear() } });
        } else {
            refuseMethod(responder, "GET, POST, DELETE");
        }
        return;
    }

    if (path.startsWith(QLatin1String("faults/"))) {
        if (method != "DELETE") {
            refuseMethod(responder, "DELETE");
            return;
        }
        bool ok = false;
        const int id = path.mid(7).toInt(&ok);
        // toInt() fails on an empty or non-numeric rest, and the short circuit then skips
        // remove(). "faults/12" gives id 12.
        if (!ok || !m_faults.remove(id)) {
            sendText(responder, 404, QStringLiteral("no fault %1").arg(path.mid(7)));
            return;
        }
        sendJson(responder, 200, QJsonObject { { QStringLiteral("removed"), id } });
        return;
    }

    if (path == QLatin1String("served")) {
        if (method != "GET") {
            refuseMethod(responder, "GET");
            return;
        }
        // A missing or non-numeric "from" converts to 0.
        const qsizetype from = request.query().queryItemValue(QStringLiteral("from")).toLongLong();
        responder->send(200, m_served.jsonLines(from), { { "Content-Type", "application/x-ndjson" } });
        return;
    }

    if (path == QLatin1String("stats")) {
        if (method != "GET") {
            refuseMethod(responder, "GET");
            return;
        }
        QJsonObject stats = m_faults.stats();
        stats.insert(QStringLiteral("served"), double(m_served.size()));
        stats.insert(QStringLiteral("paidPaused"), m_paidPaused);
        sendJson(responder, 200, stats);
        return;
    }

    if (path == QLatin1String("paid/pause") || path == QLatin1String("paid/resume")) {
        if (method != "POST") {
            refuseMethod(responder, "POST");
            return;
        }
        // The path is one of two known strings here, so its ending decides the state. Repeating a
        // request changes nothing.
        m_paidPaused = path.endsWith(QLatin1String("pause"));
        sendJson(responder, 200, QJsonObject { { QStringLiteral("paidPaused"), m_paidPaused } });
        return;
    }

    sendText(responder, 404, QStringLiteral("unknown control address; see docs/simulator.md"));
}
