/*
 * Serves an update manifest and a placeholder download page from the simulator's own address.
 * install() registers handle() as a route, and setFault() translates this module's faults into
 * entries of the shared FaultPlan. For each manifest request handle() takes a fault from that
 * plan, so faults set by a test and faults from the command line act through the same path.
 * manifest() builds the normal body, which some faults then alter.
 */
#include "UpdateSim.h"

#include "FaultAnswers.h"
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
    // Must be set before setFault() below, which would otherwise just store the fault as pending
    // again.
    m_simulator = &simulator;
    // The guarded pointer lets the route outlast the module: once the module is gone the route
    // declines the request instead of calling into a deleted object.
    simulator.addRoute([self = QPointer(this)](const HttpRequest &request, HttpResponder *responder) {
        return self && self->handle(request, responder);
    });
    setFault(m_pendingFault);
}

void UpdateSim::setFault(Fault fault)
{
    if (!m_simulator) {
        m_pendingFault = fault;
        return;
    }
    // Clearing first makes the new fault replace the old one, and makes Fault::none a plain reset.
    FaultPlan &plan = m_simulator->faults();
    plan.clear(SimEndpoint::updateManifest);
    FaultSpec spec;
    spec.endpoint = SimEndpoint::updateManifest;
    switch (fault) {
    case Fault::none:
        return;
    case Fault::serviceUnavailable:
        spec.kind = FaultKind::status;
        spec.number = 503;
        break;
    case Fault::hang:
        spec.kind = FaultKind::hang;
        break;
    case Fault::versionAsNumber:
        spec.kind = FaultKind::wrongKind;
        break;
    case Fault::notJson:
        spec.kind = FaultKind::malformed;
        break;
    case Fault::notObject:
        spec.kind = FaultKind::notObject;
        break;
    }
    plan.add(spec);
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

    // Building the addresses from the Host header sends the client back to the host and port it
    // used, so this module need not know its port.
    const QString origin = QStringLiteral("http://") + QString::fromLatin1(request.header("host"));
    const std::optional<FaultSpec> fault
        = m_simulator ? m_simulator->faults().take(SimEndpoint::updateManifest, {}) : std::nullopt;
    // Gives status faults a plain text body holding the reason phrase.
    const auto plainStatus = [](int status) {
        return HttpAnswer { status, httpReasonPhrase(status), { { "Content-Type", "text/plain" } } };
    };
    if (fault && FaultAnswers::answerShared(*fault, request, responder, plainStatus))
        return true;
    // With no fault the switch runs on FaultKind::status, which has no case here and so reaches
    // the normal answer in default. Faults that answerShared() did not handle and that have no
    // case either go there too and are passed on to send().
    switch (fault ? fault->kind : FaultKind::status) {
    case FaultKind::wrongKind: {
        QJsonObject body = manifest(origin);
        // Replaced after the manifest is built, so the download addresses still carry the version
        // text and just this key has the wrong type.
        body.insert(QStringLiteral("version"), 2);
        responder->send(200, QJsonDocument(body).toJson(), jsonHeaders);
        break;
    }
    case FaultKind::malformed:
        responder->send(200, "<html><body>Maintenance</body></html>", { { "Content-Type", "text/html" } });
        break;
    case FaultKind::notObject:
        responder->send(200, QJsonDocument(QJsonArray { manifest(origin) }).toJson(), jsonHeaders);
        break;
    default:
        FaultAnswers::send(responder, { 200, QJsonDocument(manifest(origin)).toJson(), jsonHeaders }, fault);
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
    // The addresses need some text even when the version is a number, null or left out, hence
    // "latest". Trimming affects the addresses alone: a version of " 1.0.2 " is announced with its
    // spaces but gives a file name ending in -1.0.2.dmg.
    const QString versionText
        = m_version.isString() ? m_version.toString().trimmed() : QStringLiteral("latest");
    body.insert(QStringLiteral("macos_url"),
        origin + QStringLiteral("/download/Zellmark-") + versionText + QStringLiteral(".dmg"));
    // Three cases need the extra flag, as an empty optional alone could mean either of two: never
    // set gives the local address, set to a text gives that text, set to none leaves the key out.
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
