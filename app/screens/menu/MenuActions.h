#pragma once

#include "UpdateInfo.h"
#include "UpdateService.h"

#include <QCoroTask>
#include <QString>

#include <functional>

class Db;
class MenuPresenter;

// What the menu commands use besides their presenter; tests point these at their own database and server.
struct MenuActionsOptions
{
    // The database "Clear all" empties; none means Db::instance().
    Db *db = nullptr;
    // The manual update check's origin and time limit. Its runningVersion, when set, is also the version
    // the about and up-to-date dialogs name.
    UpdateCheckOptions updateCheck;
};

// The commands of the main window's menu. The two hook slots let the commands reach the main screen while
// it exists: it fills them when it is created (installHooks) and empties them when it goes away
// (removeHooks), unless a newer screen has filled them since.
//
// Each command runs on the UI thread against the presenter it was started from, which may disappear at any
// wait; a command then ends without opening another dialog. Nothing stops two commands from running at the
// same time; each completes on its own.
class MenuActions
{
public:
    MenuActions() = delete;

    // Run by "Clear all" before the database is emptied: the main screen stops its streams and empties its
    // lists.
    static inline std::function<void()> onHistoryCleared;
    // Run by the manual update check when it found a newer release.
    static inline std::function<void(const UpdateInfo &)> onUpdateFound;

    // Fills both hook slots on behalf of `owner`, replacing whatever they held.
    static void installHooks(const void *owner, std::function<void()> historyCleared,
        std::function<void(const UpdateInfo &)> updateFound);
    // Empties each hook slot that still holds what `owner` installed; a slot filled since by someone else
    // keeps its hook, so a screen going away never unhooks a newer one.
    static void removeHooks(const void *owner);

    // Read when a command starts.
    using Options = MenuActionsOptions;
    static inline Options options;

    // The ids of the buttons the dialogs carry, as openDialog answers them.
    static inline const QString okButton = QStringLiteral("ok");
    static inline const QString laterButton = QStringLiteral("later");
    static inline const QString downloadButton = QStringLiteral("download");
    static inline const QString cancelButton = QStringLiteral("cancel");
    static inline const QString clearAllButton = QStringLiteral("clearAll");

    // The about dialog with the product's name and running version.
    static QCoro::Task<> showAbout(MenuPresenter *context);

    // Checks the maker's site now, whatever was dismissed or when the last check was, stores the time of
    // the check, and tells the result in a dialog; a found update is also handed to onUpdateFound.
    static QCoro::Task<> runManualUpdateCheck(MenuPresenter *context);

    // Offers the update; completes when the dialog has closed. "Download" opens its download address.
    static QCoro::Task<> showUpdateDialog(MenuPresenter *context, UpdateInfo update);

    // Asks for confirmation, then stops the streams, deletes every stored message and stream, and says
    // so in a notice. A failure of the database ends the command with its error, before the notice.
    static QCoro::Task<> showClearHistoryDialog(MenuPresenter *context);
};
