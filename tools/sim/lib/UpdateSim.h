#pragma once

#include "FaultSpec.h"
#include "HttpServer.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class PlatformSimulator;

// The maker's web site as far as the update check sees it: GET /version.json answers with a manifest whose
// version, download address and release notes are chosen by the test or the command line, or with a
// fault (endpoint update.manifest of the simulator's FaultPlan). GET /download/... answers with a small
// placeholder page, so a followed update stays local.
class UpdateSim : public QObject
{
    Q_OBJECT
public:
    enum class Fault {
        none,
        serviceUnavailable, // update.manifest:status=503
        hang,               // update.manifest:hang, never answers
        versionAsNumber,    // update.manifest:wrongkind, "version": 2
        notJson,            // update.manifest:malformed, a body that is not JSON
        notObject,          // update.manifest:notobject, a JSON array at the top level
    };

    explicit UpdateSim(QObject *parent = nullptr);

    // Adds this module's routes to the simulator.
    void install(PlatformSimulator &simulator);
    // Answers the request when it is one of this module's; false otherwise.
    bool handle(const HttpRequest &request, HttpResponder *responder);

    // The "version" value: a text normally; QJsonValue::Undefined leaves the key out, QJsonValue::Null
    // writes null.
    void setVersion(const QJsonValue &version) { m_version = version; }
    // "windows_url": none leaves the key out. Until set, a local /download address for the version.
    void setWindowsUrl(std::optional<QString> url)
    {
        m_windowsUrl = std::move(url);
        m_windowsUrlSet = true;
    }
    // "release_notes": none leaves the key out.
    void setReleaseNotes(std::optional<QString> notes) { m_releaseNotes = std::move(notes); }
    // Every manifest request gets the fault from now on (replacing the manifest faults in force); set
    // before install() it takes effect there.
    void setFault(Fault fault);

    // The manifest as served to a client that reached the site at origin ("http://127.0.0.1:PORT").
    QJsonObject manifest(const QString &origin) const;

private:
    QJsonValue m_version = QStringLiteral("1.0.1");
    std::optional<QString> m_windowsUrl;
    bool m_windowsUrlSet = false;
    std::optional<QString> m_releaseNotes = QStringLiteral("Bug fixes and small improvements.");
    QPointer<PlatformSimulator> m_simulator;
    Fault m_pendingFault = Fault::none;
};
