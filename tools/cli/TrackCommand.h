#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

class HomeScreenState;

struct TrackArguments
{
    QStringList addresses;
    // None: until SIGINT or SIGTERM.
    std::optional<std::chrono::seconds> runFor;
};

// `zellmark-cli track`: the main screen's controller without its window. The addresses go through the
// controller's own add, one after the other, exactly as if typed into the address row; its notices,
// the streams' status changes and every paid message it accepts while tracking are written out.
class TrackCommand : public QObject
{
    Q_OBJECT
public:
    explicit TrackCommand(TrackArguments arguments, QObject *parent = nullptr);

    // The exit code: 0 once tracking has stopped, 1 when no address could be tracked. Failures of the
    // database are thrown.
    QCoro::Task<int> run();

private:
    void watch(HomeScreenState &state);
    void reportStatus(HomeScreenState &state, int firstRow, int lastRow);

    TrackArguments m_arguments;
    QString m_currentAddress;
    // The connection name and note last written per stream: heartbeats change the status too, but they
    // are not news.
    QHash<QString, std::pair<QString, std::optional<QString>>> m_reported;
};
