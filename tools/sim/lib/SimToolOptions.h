#pragma once

#include "FaultSpec.h"
#include "RumbleSim.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

class QCommandLineParser;
class PlatformSimulator;

// The zellmark-sim tool's command line beyond the basics: faults, the served log, the consent wall and the
// pace of paid messages. Kept in the library so that tests read the same options the tool does.
class SimToolOptions
{
public:
    SimToolOptions();

    void addTo(QCommandLineParser &parser) const;
    // Reads the options; false with a message naming the option when a value cannot be used.
    bool read(const QCommandLineParser &parser, QString *error);
    // Installs every module on the simulator in live mode and applies the options: faults, consent wall,
    // served log file, pace. False with the reason when the served log cannot be written.
    bool apply(PlatformSimulator &simulator, QString *error) const;

    quint16 port() const { return m_port; }
    const QList<FaultSpec> &faults() const { return m_faults; }

private:
    QCommandLineOption m_portOption;
    QCommandLineOption m_youtubeKeyOption;
    QCommandLineOption m_updateVersionOption;
    QCommandLineOption m_faultOption;
    QCommandLineOption m_servedLogOption;
    QCommandLineOption m_consentWallOption;
    QCommandLineOption m_consentFormOption;
    QCommandLineOption m_fastOption;
    QCommandLineOption m_youtubePaidIntervalOption;
    QCommandLineOption m_youtubePaidPerPollOption;
    QCommandLineOption m_youtubeAmountOption;
    QCommandLineOption m_rumbleEventIntervalOption;
    QCommandLineOption m_rumbleRantEveryOption;
    QCommandLineOption m_rumbleChatPerEventOption;
    QCommandLineOption m_rumbleEventsPerConnectionOption;
    QCommandLineOption m_rumbleRecentOption;

    quint16 m_port = 0;
    QString m_youtubeKey;
    std::optional<QString> m_updateVersion;
    QList<FaultSpec> m_faults;
    QString m_servedLogPath;
    std::chrono::milliseconds m_youtubePaidInterval { 3000 };
    int m_youtubePaidPerPoll = 5;
    QStringList m_youtubeAmounts;
    RumbleSimOptions m_rumble;
};
