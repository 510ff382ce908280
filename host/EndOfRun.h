#pragma once

#include <QObject>
#include <QString>

#include <functional>

class StopSignals;

// How the window's run ends, whoever asks for it: the close button, a stop signal (SIGTERM at a shutdown or
// a logout, SIGINT, SIGHUP) or the session's end. Each takes the close button's path: the window closes,
// its screen stops its clients as it goes, the event loop ends, and the run's last step (`finish`: the last
// writes) runs once.
//
// A stop signal closes the windows from the event loop (the handler itself only wakes it). A second signal
// while the window closes or the last writes run is logged and changes nothing: only SIGKILL cuts them short.
// Once the writes are done, a signal closes the window that reports them.
//
// The session's end comes through Qt's session manager: commitDataRequest (Windows: WM_QUERYENDSESSION;
// X11: the session manager's save request) says the session may end, and Qt's aboutToQuit follows when it
// does (Windows: WM_ENDSESSION, after which the system may end the process at any moment; X11: the
// manager's "die"). `finish` runs in aboutToQuit, before the event loop is left, which is also where a
// window closed by hand ends; so the writes are done before Windows may end the process.
//
// After a stop signal or once the session is ending, no window may wait for an answer: nobody may be
// there to give one, and the system would end the process at its time limit.
class EndOfRun : public QObject
{
    Q_OBJECT

public:
    explicit EndOfRun(std::function<void(EndOfRun &)> finish, QObject *parent = nullptr);
    ~EndOfRun() override;

    // Runs `finish` unless it has run or is running.
    void finishRun();
    // Whether a window may wait for the user's answer.
    bool mayWaitForAnswer() const { return !m_stopRequested && !m_sessionEnding; }
    // For `finish`: the last writes are done; a stop signal now closes what reports them.
    void writesDone();

private:
    enum class Phase { running, closing, finishing, reporting, ended };

    void onStopSignal(const QString &name);
    // As the close button does, every window; with none, the event loop ends at once.
    static void closeWindows();

    std::function<void(EndOfRun &)> m_finish;
    StopSignals *m_signals = nullptr;
    Phase m_phase = Phase::running;
    bool m_stopRequested = false;
    bool m_sessionEnding = false;
};
