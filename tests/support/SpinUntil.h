#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

namespace TestSupport {

// Runs the event loop until done() holds or ms milliseconds have passed; true when done() held. Unlike
// QTRY_VERIFY it can be used outside a test function (helpers, clients) and reports instead of failing.
inline bool spinUntil(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

} // namespace TestSupport
