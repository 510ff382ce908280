#pragma once

#include "TimingOverrides.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>
#include <utility>

class TrackingCore;
class StopWatcher;
class StorageStatus;

struct TrackArguments
{
    QStringList addresses;
    // None: until SIGINT or SIGTERM.
    std::optional<std::chrono::seconds> runFor;
    // Intervals and time limits other than the product's (tests, diagnosis).
    TimingOverrides timing;
};

// `zellmark-cli track`: the tracking core without a window. The addresses go through the core's own add,
// one after the other, exactly as the address row adds them; its notices,
// the streams' status changes and the database's trouble go to standard error, and every paid message it
// accepts while tracking is written to standard output once it is durably stored (so every line printed
// survives a crash of the tracker).
class TrackCommand : public QObject
{
    Q_OBJECT
public:
    // Exit codes beside 0 (tracking stopped, every message stored).
    static constexpr int noStream = 1;
    // Another tracker holds the data folder.
    static constexpr int alreadyTracking = 1;
    static constexpr int messagesUnsaved = 3;

    explicit TrackCommand(TrackArguments arguments, QObject *parent = nullptr);

    // The exit code: 0 once tracking has stopped with every message stored; noStream when no address
    // could be tracked or every stream failed for good, alreadyTracking when another tracker holds the data
    // folder; messagesUnsaved when messages could not be stored
    // (they are in the rescue file named on standard error). Failures of opening the database are thrown.
    QCoro::Task<int> run();

private:
    void watch(TrackingCore &core, StopWatcher &stop);
    void reportStatus(const TrackingCore &core, int row);
    void reportStorage(const StorageStatus &storage);
    void reportUnsavedCount(const StorageStatus &storage);
    static bool everyStreamFailed(const TrackingCore &core);

    TrackArguments m_arguments;
    static constexpr std::chrono::seconds UnsavedLineInterval { 1 };

    // The waiting count last written; the timer runs for a second after each such line.
    int m_unsavedReported = 0;
    QTimer m_unsavedLine;
    // The last writes are under way.
    bool m_finishing = false;
    int m_rejectedReported = 0;
    QString m_currentAddress;
    // The connection name and note last written per stream: heartbeats change the status too, but they
    // are not news.
    QHash<QString, std::pair<QString, std::optional<QString>>> m_reported;
};
