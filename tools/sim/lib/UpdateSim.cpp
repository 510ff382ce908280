#include "UpdateSim.h"

#include "PlatformSimulator.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const HttpHeaders jsonHeaders { { "Content-Type", "application/json; charset=utf-8" } };

} // namespace

UpdateSim::UpdateSim(QObject *parent)
    : QObject(parent)
{ }

void UpdateSim::install(PlatformSimulator &simulator)
{
    simulator.addRoute(
        [this](const HttpRequest &request, HttpResponder *responder) { return handle(request, responder); });
}

bool UpdateSim::handle(const HttpRequest &request, HttpResponder *responder)
{
    const QString path = request.path();
    if (request.method != "GET")
        return false;

    if (path.startsWith(QStringLiteral("/download/"))) {
        responder->send(200, "Simulated download page: nothing to install here.\n",
            { { "Content-Type", "text/plain; charset=utf-8" } });
        return true;
    }
    if (path != QStringLiteral("/version.json"))
        return false;

    const QString origin = QStringLiteral("http://") + QString::fromLatin1(request.header("host"));
    switch (m_fault) {
    case Fault::none:
        responder->send(200, QJsonDocument(manifest(origin)).toJson(), jsonHeaders);
        break;
    case Fault::serviceUnavailable:
        responder->send(503, "Service Unavailable", { { "Content-Type", "text/plain" } });
        break;
    case Fault::hang:
        responder->hang();
        break;
    case Fault::versionAsNumber: {
        QJsonObject body = manifest(origin);
        body.insert(QStringLiteral("version"), 2);
        responder->send(200, QJsonDocument(body).toJson(), jsonHeaders);
        break;
    }
    case Fault::notJson:
        responder->send(200, "<html><body>Maintenance</body></html>", { { "Content-Type", "text/html" } });
        break;
    case Fault::notObject:
        responder->send(200, QJsonDocument(QJsonArray { manifest(origin) }).toJson(), jsonHeaders);
        break;
    }
    return true;
}

QJsonObject UpdateSim::manifest(const QString &origin) const
{
    QJsonObject body;
    if (!m_version.isUndefined())
        body.insert(QStringLiteral("version"), m_version);
    body.insert(QStringLiteral("release_date"), QStringLiteral("2025-01-15"));
    const QString versionText
        = m_version.isString() ? m_version.toString().trimmed() : QStringLiteral("latest");
    body.insert(QStringLiteral("macos_url"),
        origin + QStringLiteral("/download/Zellmark-") + versionText + QStringLiteral(".dmg"));
    const std::optional<QString> windowsUrl = m_windowsUrlSet
        ? m_windowsUrl
        : std::optional<QString>(
            origin + QStringLiteral("/download/Zellmark-") + versionText + QStringLiteral("-setup.exe"));
    if (windowsUrl)
        body.insert(QStringLiteral("windows_url"), *windowsUrl);
    if (m_releaseNotes)
        body.insert(QStringLiteral("release_notes"), *m_releaseNotes);
    return body;
}
