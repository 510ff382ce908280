#pragma once

#include <QObject>
#include <QString>

#include <memory>

// The signals that ask a process to end (SIGTERM at a shutdown or a logout, SIGINT for Ctrl+C, SIGHUP when
// the terminal or the session goes), delivered on the event loop, where the process can end the way it
// does when asked by hand. The handler only writes the signal's number to one end of a socket pair, which
// is all a signal handler may safely do; a notifier on the other end reads it on the event loop. While
// this object lives those signals no longer end the process, however often they come: only SIGKILL does,
// so a second signal cannot cut the last writes short. One object at a time in a process. Windows has no
// such signals for a process (a session's end reaches the application through Qt's session manager), so
// there it watches nothing.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    // Puts the handlers that were there before back.
    ~StopSignals() override;

    // False where the signals are not watched (Windows, or no socket pair could be made).
    bool isWatching() const;
    // "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
    static QString nameOf(int signalNumber);

Q_SIGNALS:
    // On the event loop, once for each signal received (a burst may be merged into fewer).
    void received(int signalNumber);

private:
    struct Watch;
    std::unique_ptr<Watch> m_watch;
};
