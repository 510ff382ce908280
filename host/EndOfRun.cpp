#include "EndOfRun.h"

#include "StopSignals.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QWindow>

#include <cstdio>

namespace {

void printLine(const QString &line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

} // namespace

EndOfRun::EndOfRun(std::function<void(EndOfRun &)> finish, QObject *parent)
    : QObject(parent)
    , m_finish(std::move(finish))
    , m_signals(new StopSignals(this))
{
    connect(m_signals, &StopSignals::received, this,
        [this](int number) { onStopSignal(StopSignals::nameOf(number)); });
#ifndef QT_NO_SESSIONMANAGER
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) {
        if (!m_sessionEnding)
            printLine(QStringLiteral("zellmark: the session is ending"));
        m_sessionEnding = true;
    });
#endif
    connect(qGuiApp, &QCoreApplication::aboutToQuit, this, &EndOfRun::finishRun);
}

EndOfRun::~EndOfRun() = default;

void EndOfRun::finishRun()
{
    if (m_phase == Phase::finishing || m_phase == Phase::reporting || m_phase == Phase::ended)
        return;
    m_phase = Phase::finishing;
    m_finish(*this);
    m_phase = Phase::ended;
}

void EndOfRun::writesDone()
{
    if (m_phase == Phase::finishing)
        m_phase = Phase::reporting;
}

void EndOfRun::onStopSignal(const QString &name)
{
    switch (m_phase) {
    case Phase::running:
        m_phase = Phase::closing;
        m_stopRequested = true;
        printLine(QStringLiteral("zellmark: %1: closing the window").arg(name));
        closeWindows();
        return;
    case Phase::closing:
    case Phase::finishing:
        printLine(QStringLiteral("zellmark: %1 while closing: the last writes go on").arg(name));
        return;
    case Phase::reporting:
        closeWindows();
        return;
    case Phase::ended:
        return;
    }
}

void EndOfRun::closeWindows()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    if (windows.isEmpty()) {
        QCoreApplication::quit();
        return;
    }
    // Closing one window may take another with it (a report's answer ends what showed it).
    QList<QPointer<QWindow>> open;
    for (QWindow *window : windows)
        open.append(window);
    for (const QPointer<QWindow> &window : std::as_const(open)) {
        if (window)
            window->close();
    }
}
