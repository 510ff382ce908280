#include "DialogPresenter.h"

#include "Licences.h"
#include "MenuActions.h"
#include "NoticeState.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <exception>

Q_LOGGING_CATEGORY(lcDialogs, "zellmark.dialogs")

// One dialog asked for and not yet answered. The awaiting command and the presenter's queue share it, so
// an answer reaches the command even when the presenter is gone by the time the command resumes.
struct DialogPresenter::Pending
{
    DialogSpec spec;
    std::optional<QString> answer;
    bool finished = false;
    std::coroutine_handle<> waiter;
};

struct DialogPresenter::Awaiter
{
    std::shared_ptr<Pending> pending;

    bool await_ready() const noexcept { return pending->finished; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { pending->waiter = waiter; }
    std::optional<QString> await_resume() const { return pending->answer; }
};

namespace {

QString roleName(DialogButtonRole role)
{
    switch (role) {
    case DialogButtonRole::filled:
        return QStringLiteral("filled");
    case DialogButtonRole::destructive:
        return QStringLiteral("destructive");
    case DialogButtonRole::text:
        break;
    }
    return QStringLiteral("text");
}

// The commands started from the window are not waited for; a failure (the database refusing "Clear all")
// still deserves a line in the log rather than vanishing with the task.
QCoro::Task<> reportFailure(QCoro::Task<> task, const char *what)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        qCWarning(lcDialogs) << "Failed:" << what << error.what();
    } catch (...) {
        qCWarning(lcDialogs) << "Failed:" << what;
    }
}

} // namespace

DialogPresenter::DialogPresenter(QObject *parent)
    : MenuPresenter(parent)
{ }

DialogPresenter::~DialogPresenter()
{
    // The commands check isMounted() when they resume; they resume later, from the event loop, and find
    // this presenter gone.
    m_mounted = false;
    std::deque<std::shared_ptr<Pending>> queue;
    queue.swap(m_queue);
    for (const std::shared_ptr<Pending> &pending : queue)
        finish(pending, std::nullopt);
}

void DialogPresenter::setMounted(bool mounted)
{
    if (m_mounted == mounted)
        return;
    m_mounted = mounted;
    Q_EMIT mountedChanged();
}

void DialogPresenter::setNotices(NoticeState *notices)
{
    if (m_notices == notices)
        return;
    m_notices = notices;
    Q_EMIT noticesChanged();
}

bool DialogPresenter::showNotice(const QString &text, std::chrono::seconds duration)
{
    if (!m_notices)
        return false;
    m_notices->show(text, duration);
    return true;
}

QCoro::Task<std::optional<QString>> DialogPresenter::openDialog(DialogSpec spec)
{
    auto pending = std::make_shared<Pending>();
    pending->spec = std::move(spec);
    m_queue.push_back(pending);
    if (m_queue.size() == 1) {
        ++m_serial;
        Q_EMIT dialogChanged();
    }
    // Nothing of this presenter is touched after the wait: it may be gone by then.
    Awaiter answer { std::move(pending) };
    co_return co_await answer;
}

const DialogSpec *DialogPresenter::current() const
{
    return m_queue.empty() ? nullptr : &m_queue.front()->spec;
}

DialogPresenter::Kind DialogPresenter::kind() const
{
    const DialogSpec *spec = current();
    return spec && spec->kind == DialogSpec::Kind::about ? About : Message;
}

QString DialogPresenter::title() const
{
    const DialogSpec *spec = current();
    return spec ? spec->title : QString();
}

QVariantList DialogPresenter::content() const
{
    QVariantList lines;
    if (const DialogSpec *spec = current()) {
        for (const DialogText &line : spec->content)
            lines.append(QVariantMap { { QStringLiteral("text"), line.text },
                { QStringLiteral("weight"), line.weight }, { QStringLiteral("gapBefore"), line.gapBefore } });
    }
    return lines;
}

QVariantList DialogPresenter::buttons() const
{
    QVariantList buttons;
    if (const DialogSpec *spec = current()) {
        for (const DialogButton &button : spec->buttons)
            buttons.append(QVariantMap { { QStringLiteral("id"), button.id },
                { QStringLiteral("text"), button.text }, { QStringLiteral("role"), roleName(button.role) } });
    }
    return buttons;
}

bool DialogPresenter::dismissable() const
{
    const DialogSpec *spec = current();
    return spec && spec->dismissable;
}

QString DialogPresenter::applicationName() const
{
    const DialogSpec *spec = current();
    return spec ? spec->applicationName : QString();
}

QString DialogPresenter::applicationVersion() const
{
    const DialogSpec *spec = current();
    return spec ? spec->applicationVersion : QString();
}

QVariantList DialogPresenter::licences() const
{
    return Licences::components();
}

bool DialogPresenter::answer(const QString &buttonId)
{
    const DialogSpec *spec = current();
    if (!spec)
        return false;
    const bool carried = std::any_of(spec->buttons.cbegin(), spec->buttons.cend(),
        [&buttonId](const DialogButton &button) { return button.id == buttonId; });
    if (!carried) {
        qCWarning(lcDialogs) << "The dialog has no button" << buttonId;
        return false;
    }
    finishCurrent(buttonId);
    return true;
}

bool DialogPresenter::dismiss()
{
    const DialogSpec *spec = current();
    if (!spec || !spec->dismissable)
        return false;
    finishCurrent(std::nullopt);
    return true;
}

void DialogPresenter::finishCurrent(std::optional<QString> answer)
{
    const std::shared_ptr<Pending> pending = m_queue.front();
    m_queue.pop_front();
    ++m_serial;
    Q_EMIT dialogChanged();
    finish(pending, std::move(answer));
}

void DialogPresenter::finish(const std::shared_ptr<Pending> &pending, std::optional<QString> answer)
{
    if (pending->finished)
        return;
    pending->answer = std::move(answer);
    pending->finished = true;
    // Resumed from the event loop rather than from inside the click handler (or this destructor): the
    // command may open the next dialog or touch the window, which should happen once the closing dialog's
    // handler has returned.
    if (pending->waiter) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter = pending->waiter] { waiter.resume(); },
            Qt::QueuedConnection);
    }
}

void DialogPresenter::showAbout()
{
    QCoro::Task<> flow = MenuActions::showAbout(this);
    QCoro::Task<> reported = reportFailure(std::move(flow), "showing the about dialog");
}

void DialogPresenter::runManualUpdateCheck()
{
    QCoro::Task<> flow = MenuActions::runManualUpdateCheck(this);
    QCoro::Task<> reported = reportFailure(std::move(flow), "checking for updates");
}

void DialogPresenter::showClearHistoryDialog()
{
    QCoro::Task<> flow = MenuActions::showClearHistoryDialog(this);
    QCoro::Task<> reported = reportFailure(std::move(flow), "clearing all data");
}
