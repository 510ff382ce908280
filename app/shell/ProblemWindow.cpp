#include "ProblemWindow.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <QCoroSignal>

#include <memory>
#include <stdexcept>

namespace ProblemWindow {

QQuickWindow *create(QQmlEngine *engine, ProblemReport *report)
{
    // The controls' style is fixed before the first document loads; a start-up that failed early may not
    // have come to that step.
    if (QQuickStyle::name().isEmpty())
        QQuickStyle::setStyle(QStringLiteral("Material"));
    engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(engine, QUrl(QString::fromLatin1(url)));
    QObject *object = component.createWithInitialProperties(
        { { QStringLiteral("report"), QVariant::fromValue(report) } });
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        delete object;
        throw std::runtime_error("cannot show the problem window: " + component.errorString().toStdString());
    }
    QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
    return window;
}

QCoro::Task<ProblemReport::Answer> ask(
    QQmlEngine *engine, ProblemReport *report, std::optional<ProblemReport::Answer> autoAnswer)
{
    std::unique_ptr<QQuickWindow> window(create(engine, report));
    QPointer<ProblemReport> guarded(report);
    // Closing the window by its frame is an answer too.
    QObject::connect(window.get(), &QWindow::visibleChanged, report, [guarded](bool visible) {
        if (!visible && guarded)
            guarded->answer(ProblemReport::Close);
    });
    if (autoAnswer) {
        QObject::connect(
            window.get(), &QQuickWindow::frameSwapped, report,
            [guarded, answer = *autoAnswer] {
                if (guarded)
                    guarded->answer(answer);
            },
            Qt::QueuedConnection);
    }
    window->show();
    window->requestActivate();

    ProblemReport::Answer answer = ProblemReport::Close;
    if (!report->isAnswered()) {
        auto answered = qCoro(report, &ProblemReport::answered);
        answer = co_await answered;
    }
    co_return answer;
}

} // namespace ProblemWindow
