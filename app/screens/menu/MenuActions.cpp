#include "MenuActions.h"

#include "Db.h"
#include "MarketingActions.h"
#include "MenuPresenter.h"
#include "Settings.h"

#include <QDateTime>
#include <QPointer>

using namespace std::chrono_literals;

namespace {

// Every dialog is opened only while its presenter still exists and is shown; the commands ask again after
// each wait, because the window may have been closed or the screen replaced meanwhile.
bool isShown(const QPointer<MenuPresenter> &presenter)
{
    return presenter && presenter->isMounted();
}

QString runningVersion(const UpdateCheckOptions &checkOptions)
{
    return checkOptions.runningVersion.value_or(UpdateService::currentVersion());
}

// The keyboard shortcuts of the main screen, as the About dialog lists them.
QList<DialogText> shortcutLines()
{
    QList<DialogText> lines {
        { .text = QStringLiteral("Keyboard shortcuts"), .weight = 600, .gapBefore = 16 }
    };
    const QList<QString> shortcuts {
        QStringLiteral("Ctrl+F — search"),
        QStringLiteral("Ctrl+L — the stream address"),
        QStringLiteral("Escape — clear the search, or close a dialog"),
        QStringLiteral("Up, Down, Page Up, Page Down, Home, End — move through the messages"),
        QStringLiteral("Space — mark the message read or unread"),
        QStringLiteral("Ctrl+1, Ctrl+2, Ctrl+3 — All, YouTube, Rumble"),
        QStringLiteral("Ctrl+Shift+A — mark every message of the tab read"),
        QStringLiteral("Ctrl+, — Preferences"),
    };
    for (const QString &shortcut : shortcuts)
        lines.append({ .text = shortcut, .gapBefore = 4 });
    return lines;
}

DialogSpec aboutDialog(const QString &version)
{
    DialogSpec dialog;
    dialog.kind = DialogSpec::Kind::about;
    dialog.applicationName = QStringLiteral("Zellmark");
    dialog.applicationVersion = version;
    dialog.content = { { .text
        = QStringLiteral("Track YouTube super chats and Rumble rants in real time across multiple streams."),
        .gapBefore = 12 } };
    dialog.content += shortcutLines();
    return dialog;
}

DialogSpec upToDateDialog(const QString &version)
{
    DialogSpec dialog;
    dialog.title = QStringLiteral("You're up to date");
    dialog.content
        = { { .text = QStringLiteral("Zellmark ") + version + QStringLiteral(" is the latest version.") } };
    dialog.buttons = { { MenuActions::okButton, QStringLiteral("OK"), DialogButtonRole::filled } };
    return dialog;
}

DialogSpec updateDialog(const UpdateInfo &update)
{
    DialogSpec dialog;
    dialog.title = QStringLiteral("Update available — v") + update.version;
    // Notes of only blanks still count as notes; only absent or empty ones get the generic line.
    if (update.whatsNew && !update.whatsNew->isEmpty()) {
        dialog.content = {
            { .text = QStringLiteral("What's new:"), .weight = 600 },
            { .text = *update.whatsNew, .gapBefore = 6 },
        };
    } else {
        dialog.content = { { .text = QStringLiteral("A newer version is available for download.") } };
    }
    dialog.buttons = {
        { MenuActions::laterButton, QStringLiteral("Later"), DialogButtonRole::text },
        { MenuActions::downloadButton, QStringLiteral("Download"), DialogButtonRole::filled },
    };
    return dialog;
}

DialogSpec clearHistoryDialog()
{
    DialogSpec dialog;
    dialog.title = QStringLiteral("Clear all data?");
    dialog.content
        = { { .text = QStringLiteral("This stops all active streams and permanently deletes every super "
                                     "chat, rant, and tracked stream. This can't be undone.") } };
    dialog.buttons = {
        { MenuActions::cancelButton, QStringLiteral("Cancel"), DialogButtonRole::text },
        { MenuActions::clearAllButton, QStringLiteral("Clear all"), DialogButtonRole::destructive },
    };
    return dialog;
}

// A hook as installHooks fills a slot with it: the function and who installed it. The slots stay plain
// function values (tests fill them directly); removeHooks recognises its owner's hook by this type.
template<typename Signature> struct OwnedHook;
template<typename... Args> struct OwnedHook<void(Args...)>
{
    const void *owner;
    std::function<void(Args...)> run;
    void operator()(Args... args) const { run(args...); }
};

template<typename Signature> void removeIfOwned(std::function<Signature> &slot, const void *owner)
{
    const auto *hook = slot.template target<OwnedHook<Signature>>();
    if (hook && hook->owner == owner)
        slot = nullptr;
}

} // namespace

void MenuActions::installHooks(const void *owner, std::function<void()> historyCleared,
    std::function<void(const UpdateInfo &)> updateFound)
{
    onHistoryCleared = OwnedHook<void()> { owner, std::move(historyCleared) };
    onUpdateFound = OwnedHook<void(const UpdateInfo &)> { owner, std::move(updateFound) };
}

void MenuActions::removeHooks(const void *owner)
{
    removeIfOwned(onHistoryCleared, owner);
    removeIfOwned(onUpdateFound, owner);
}

QCoro::Task<> MenuActions::showAbout(MenuPresenter *context)
{
    const QPointer<MenuPresenter> presenter(context);
    // The version comes from the build, so there is nothing to wait for before the dialog.
    const QString version = runningVersion(options.updateCheck);
    if (!isShown(presenter))
        co_return;
    QCoro::Task<std::optional<QString>> dialog = presenter->openDialog(aboutDialog(version));
    co_await dialog;
}

QCoro::Task<> MenuActions::runManualUpdateCheck(MenuPresenter *context)
{
    const QPointer<MenuPresenter> presenter(context);
    if (presenter && presenter->hasNoticeArea())
        presenter->showNotice(QStringLiteral("Checking for updates…"), 2s);

    // Taken once: a check that is running keeps its settings even if they are changed meanwhile.
    const UpdateCheckOptions checkOptions = options.updateCheck;
    QCoro::Task<std::optional<UpdateInfo>> check = UpdateService::checkForUpdate(checkOptions);
    const std::optional<UpdateInfo> update = co_await check;

    // Stored whatever the outcome, and before looking at the screen: a check made is a check made.
    QCoro::Task<> store = Settings::setLastUpdateCheck(QDateTime::currentDateTime());
    co_await store;
    if (!isShown(presenter))
        co_return;

    if (!update) {
        QCoro::Task<std::optional<QString>> dialog
            = presenter->openDialog(upToDateDialog(runningVersion(checkOptions)));
        co_await dialog;
        co_return;
    }

    // The banner shows behind the dialog. The manual check ignores a dismissed version on purpose: the user
    // asked.
    if (const std::function<void(const UpdateInfo &)> hook = onUpdateFound)
        hook(*update);
    QCoro::Task<> dialog = showUpdateDialog(presenter, *update);
    co_await dialog;
}

QCoro::Task<> MenuActions::showUpdateDialog(MenuPresenter *context, UpdateInfo update)
{
    const QPointer<MenuPresenter> presenter(context);
    if (!isShown(presenter))
        co_return;
    QCoro::Task<std::optional<QString>> dialog = presenter->openDialog(updateDialog(update));
    const std::optional<QString> answer = co_await dialog;
    // The browser is not waited for; the dialog is closed already.
    if (answer == downloadButton && update.downloadUrl)
        MarketingActions::openUrl(*update.downloadUrl);
}

QCoro::Task<> MenuActions::showClearHistoryDialog(MenuPresenter *context)
{
    const QPointer<MenuPresenter> presenter(context);
    Db *const db = options.db ? options.db : &Db::instance();
    // Looked up before the dialog, as the notice belongs to the place the command was started from.
    const bool noticeArea = presenter && presenter->hasNoticeArea();
    if (!isShown(presenter))
        co_return;

    QCoro::Task<std::optional<QString>> dialog = presenter->openDialog(clearHistoryDialog());
    const std::optional<QString> answer = co_await dialog;
    if (answer != clearAllButton)
        co_return;

    // The streams stop first. A chat client still running while the rows are deleted could deliver a paid
    // message whose insert lands after the delete, and "Clear all" promises that nothing is kept. Inserts
    // the screen started before this point are queued ahead of the delete, so they are deleted with the rest.
    if (const std::function<void()> hook = onHistoryCleared)
        hook();
    QCoro::Task<> clear = db->clearEverything();
    co_await clear;

    if (noticeArea && presenter)
        presenter->showNotice(QStringLiteral("All data cleared."), 4s);
}
