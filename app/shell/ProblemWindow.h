#pragma once

#include "ProblemReport.h"

#include <QCoroTask>

#include <optional>

class QQmlEngine;
class QQuickWindow;

// A ProblemReport shown in a small window of its own (ProblemWindow.qml), outside the main window: at a
// failed start-up, when there is no main window, and after the main window has closed.
namespace ProblemWindow {

inline constexpr const char *url = "qrc:/Zellmark/views/ProblemWindow.qml";

// The window for the report, not shown yet; the caller owns it. Throws std::runtime_error when it cannot
// be made.
QQuickWindow *create(QQmlEngine *engine, ProblemReport *report);

// Shows the report and waits for its answer; the window is gone when this returns. With autoAnswer the
// window answers by itself once it has drawn its first frame: for runs of the whole program under test,
// where nobody is there to press a button.
QCoro::Task<ProblemReport::Answer> ask(
    QQmlEngine *engine, ProblemReport *report, std::optional<ProblemReport::Answer> autoAnswer = {});

} // namespace ProblemWindow
