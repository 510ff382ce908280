/*
 * Runs the menu commands for the update check, the update dialog, clearing the history and the
 * about box, with a scripted presenter in place of the screen. For each test row init builds a new
 * simulated update site and a temporary database holding one stream and one message, then points
 * the shared MenuActions options and hooks at them; cleanup takes them away again before the
 * database closes. A test prepares the site or the scripted answers, waits for the command with
 * finish, and compares the recorded dialogs, notices, hook calls and opened addresses.
 */
#include "Db.h"
#include "MarketingActions.h"
#include "MenuActions.h"
#include "MenuPresenter.h"
#include "PlatformSimulator.h"
#include "Settings.h"
#include "UpdateSim.h"

#include "SampleMessages.h"
#include "TaskWait.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>
#include <QCoroTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using TestSupport::finish;
using TestSupport::storedMessage;

// The data tables below use these types as columns, and QTest stores and fetches column values by
// their meta-type.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<DialogText>)
Q_DECLARE_METATYPE(UpdateSim::Fault)

namespace {

// A presenter that records what the commands show and answers each dialog from a script, one event-loop
// turn later like a real dialog.
class ScriptedPresenter : public MenuPresenter
{
public:
    // The comparison operator lets a test compare the whole list at once, so an extra notice, a
    // wrong text and a wrong duration all fail the same check.
    struct Notice
    {
        QString text;
        std::chrono::seconds duration;
        bool operator==(const Notice &) const = default;
    };

    // Tests set this to false to act as a screen that is no longer shown while the presenter
    // object still exists.
    bool mounted = true;
    bool noticeArea = true;
    // Answers for the dialogs in the order they open; a dialog beyond the script is dismissed.
    QList<std::optional<QString>> answers;
    // The specs are kept as copies in opening order, so a test can read a dialog's text and
    // buttons after the command has ended.
    QList<DialogSpec> dialogs;
    QList<Notice> notices;

    bool isMounted() const override { return mounted; }
    bool hasNoticeArea() const override { return noticeArea; }

    // Without a notice area nothing is recorded and the caller gets false. An empty list then
    // means that nothing was shown, not that nothing was tried.
    bool showNotice(const QString &text, std::chrono::seconds duration) override
    {
        if (!noticeArea)
            return false;
        notices.append({ text, duration });
        return true;
    }

    // The spec is recorded and the answer taken before the first suspension, so answers go to
    // dialogs strictly in opening order. With the script { okButton }, the first dialog returns
    // okButton and a second one returns nullopt.
    QCoro::Task<std::optional<QString>> openDialog(DialogSpec spec) override
    {
        dialogs.append(spec);
        // takeFirst must not be called on an empty list. An exhausted script gives nullopt, the
        // same value the tests use for a click outside the dialog.
        const std::optional<QString> answer = answers.isEmpty() ? std::nullopt : answers.takeFirst();
        // Nothing of this object is touched after the wait: it may be gone by then.
        co_await QCoro::sleepFor(1ms);
        co_return answer;
    }
};

} // namespace

class TestMenuActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void manualCheckAnnouncesUpdate_data();
    void manualCheckAnnouncesUpdate();
    void manualCheckUpToDate_data();
    void manualCheckUpToDate();
    void manualCheckEndsWhenContextGoes_data();
    void manualCheckEndsWhenContextGoes();
    void updateDialogAnswers_data();
    void updateDialogAnswers();

    void clearDeclinedChangesNothing_data();
    void clearDeclinedChangesNothing();
    void clearConfirmedLeavesNothingStored_data();
    void clearConfirmedLeavesNothingStored();
    void clearFailureEndsBeforeTheNotice();

    void aboutDialog();

private:
    // The stored last-check time, which each manual check must have moved to at least since.
    bool lastCheckStoredSince(const QDateTime &since)
    {
        // The lower bound is one millisecond lenient: with since at 12:00:00.500 a stored
        // 12:00:00.499 passes and 12:00:00.498 does not. A time that was never stored fails, and
        // so does one in the future.
        const std::optional<QDateTime> stored = finish(Settings::getLastUpdateCheck());
        return stored && *stored >= since.addMSecs(-1) && *stored <= QDateTime::currentDateTime();
    }

    // One directory serves the whole run and init does not renew it, so a dismissed version or
    // check time stored by one row is still there in the next. Tests therefore compare the check
    // time with a moment they took themselves.
    QTemporaryDir m_settingsDir;
    // Declared before m_db so that the database is destroyed first and its directory is removed
    // only afterwards.
    std::unique_ptr<QTemporaryDir> m_dbDir;
    std::unique_ptr<Db> m_db;
    // Null before the first row, where the delete in init does nothing; afterwards each init
    // replaces the simulator and the site of the row before.
    PlatformSimulator *m_simulator = nullptr;
    UpdateSim *m_site = nullptr;
    // Called for each request that reaches the simulator. It may hold references to a test's local
    // variables, so cleanup empties it after the row.
    std::function<void(const HttpRequest &)> m_onRequest;
    QList<QUrl> m_opened;
    QList<UpdateInfo> m_found;
    int m_cleared = 0;
};

void TestMenuActions::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Set before any test runs, so that the settings written below go to the temporary directory
    // and not to the user's own.
    Settings::setStoreDirectory(m_settingsDir.path());
    // Never a real browser from a test.
    MarketingActions::setLauncher([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
}

void TestMenuActions::init()
{
    delete m_simulator;
    delete m_site;
    m_simulator = new PlatformSimulator(this);
    m_site = new UpdateSim(this);
    // Runs first, so a test can act while the check waits for the server.
    m_simulator->addRoute([this](const HttpRequest &request, HttpResponder *) {
        if (m_onRequest)
            m_onRequest(request);
        // The request is only observed here; false leaves it for the update site, whose routes are
        // installed next.
        return false;
    });
    m_site->install(*m_simulator);
    // The server is started before its origin is read into the options further down.
    QVERIFY(m_simulator->listen());

    // The previous row's directory is deleted by this assignment. Its database was already closed
    // in cleanup, so no file in it is still open.
    m_dbDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dbDir->isValid());
    m_db = std::make_unique<Db>(m_dbDir->path());
    // One stream with one message gives the clear command something to delete and the declined
    // dialogs something to leave alone.
    finish(m_db->upsertStream(
        QStringLiteral("liveVideo01"), Platform::youtube, QStringLiteral("Friday stream")));
    finish(m_db->insertSuperchat(storedMessage(QStringLiteral("msg-1")), QStringLiteral("liveVideo01")));

    // The commands take the database and the update origin from here and not as arguments, so a
    // test can swap either one before it starts a command.
    MenuActions::options
        = { .db = m_db.get(), .updateCheck = { .origin = m_simulator->origin(), .timeout = 10s } };
    MenuActions::onUpdateFound = [this](const UpdateInfo &update) { m_found.append(update); };
    MenuActions::onHistoryCleared = [this] { ++m_cleared; };
    m_onRequest = nullptr;
    m_opened.clear();
    m_found.clear();
    m_cleared = 0;
}

void TestMenuActions::cleanup()
{
    // This also runs after a failed check has left a test early, so hooks that captured its locals
    // by reference do not survive into the next row.
    MenuActions::onUpdateFound = nullptr;
    MenuActions::onHistoryCleared = nullptr;
    // The options hold a plain pointer to the database, so they are emptied before m_db destroys
    // it.
    MenuActions::options = {};
    m_onRequest = nullptr;
    m_db.reset();
}

void TestMenuActions::manualCheckAnnouncesUpdate_data()
{
    QTest::addColumn<std::optional<QString>>("notes");
    QTest::addColumn<QList<DialogText>>("content");

    const DialogText heading { .text = QStringLiteral("What's new:"), .weight = 600 };
    // Stands alone, without the heading, when the manifest has no notes or an empty text.
    const DialogText generic { .text = QStringLiteral("A newer version is available for download.") };
    QTest::newRow("release notes") << std::optional<QString>(QStringLiteral("Faster lists.\nFewer clicks."))
                                   << QList<DialogText> { heading,
                                          { .text = QStringLiteral("Faster lists.\nFewer clicks."),
                                              .gapBefore = 6 } };
    // Blank notes are not empty: they are shown as they are.
    QTest::newRow("blank notes") << std::optional<QString>(QStringLiteral(
        "   ")) << QList<DialogText> { heading, { .text = QStringLiteral("   "), .gapBefore = 6 } };
    // An empty text and a missing one lead to the same dialog but remain different values: the
    // update passed to the hook must still hold the empty string here and nothing in the next row.
    QTest::newRow("empty notes") << std::optional<QString>(QStringLiteral(""))
                                 << QList<DialogText> { generic };
    QTest::newRow("no notes") << std::optional<QString>() << QList<DialogText> { generic };
}

// The banner is set before the dialog opens, and the dialog says what the manifest said.
void TestMenuActions::manualCheckAnnouncesUpdate()
{
    QFETCH(std::optional<QString>, notes);
    QFETCH(QList<DialogText>, content);

    // Above the running version 1.0.1, so the check has an update to report.
    m_site->setVersion(QStringLiteral("2.0.0"));
    m_site->setReleaseNotes(notes);
    // The manual check ignores a dismissed version.
    finish(Settings::setDismissedUpdateVersion(QStringLiteral("2.0.0")));
    const QDateTime before = QDateTime::currentDateTime();
    ScriptedPresenter presenter;
    // Starts at -1 to tell a hook that never ran from one that ran with no dialog open yet, which
    // is the 0 expected below.
    int foundWhenDialogOpened = -1;
    MenuActions::onUpdateFound = [&](const UpdateInfo &update) {
        m_found.append(update);
        foundWhenDialogOpened = int(presenter.dialogs.size());
    };

    finish(MenuActions::runManualUpdateCheck(&presenter));

    QCOMPARE(presenter.notices,
        (QList<ScriptedPresenter::Notice> { { QStringLiteral("Checking for updates…"), 2s } }));
    QCOMPARE(m_found.size(), 1);
    QCOMPARE(m_found[0].version, QStringLiteral("2.0.0"));
    QCOMPARE(m_found[0].whatsNew, notes);
    QCOMPARE(foundWhenDialogOpened, 0);
    QCOMPARE(presenter.dialogs.size(), 1);
    const DialogSpec &dialog = presenter.dialogs[0];
    QCOMPARE(dialog.kind, DialogSpec::Kind::message);
    QCOMPARE(dialog.title, QStringLiteral("Update available — v2.0.0"));
    QCOMPARE(dialog.content, content);
    QCOMPARE(dialog.buttons,
        (QList<DialogButton> { { MenuActions::laterButton, QStringLiteral("Later"), DialogButtonRole::text },
            { MenuActions::downloadButton, QStringLiteral("Download"), DialogButtonRole::filled } }));
    QVERIFY(dialog.dismissable);
    QVERIFY(lastCheckStoredSince(before));
    // The presenter has no scripted answer, so the dialog is dismissed, and a dismissed dialog
    // must not start the download.
    QVERIFY(m_opened.isEmpty());
}

void TestMenuActions::manualCheckUpToDate_data()
{
    QTest::addColumn<UpdateSim::Fault>("fault");
    QTest::addColumn<QString>("siteVersion");

    QTest::newRow("same version") << UpdateSim::Fault::none << "1.0.1";
    // The running build is 1.0.1+2. The higher number after the plus sign does not make 1.0.1+7 an
    // update.
    QTest::newRow("same version, newer build") << UpdateSim::Fault::none << "1.0.1+7";
    // A version with only two parts still has to be ordered, and 0.9 is below 1.0.1.
    QTest::newRow("older version") << UpdateSim::Fault::none << "0.9";
    // A failed check cannot be told from an up-to-date one.
    QTest::newRow("service unavailable") << UpdateSim::Fault::serviceUnavailable << "2.0.0";
    // The failing rows offer 2.0.0 on purpose: if the fault were not applied, the update dialog
    // would open and the row would fail.
    QTest::newRow("not JSON") << UpdateSim::Fault::notJson << "2.0.0";
}

void TestMenuActions::manualCheckUpToDate()
{
    QFETCH(UpdateSim::Fault, fault);
    QFETCH(QString, siteVersion);

    m_site->setFault(fault);
    m_site->setVersion(siteVersion);
    const QDateTime before = QDateTime::currentDateTime();
    ScriptedPresenter presenter;
    presenter.answers = { MenuActions::okButton };

    finish(MenuActions::runManualUpdateCheck(&presenter));

    // Shows that the server was really asked, since a check that never left the program would open
    // the same dialog. It also rules out a second try after a failure.
    QCOMPARE(m_simulator->server().requestCount(QStringLiteral("/version.json")), 1);
    QVERIFY(m_found.isEmpty());
    QCOMPARE(presenter.dialogs.size(), 1);
    const DialogSpec &dialog = presenter.dialogs[0];
    QCOMPARE(dialog.title, QStringLiteral("You're up to date"));
    // The running version comes from the build (1.0.1+2), without its build number.
    QCOMPARE(dialog.content,
        (QList<DialogText> { { .text = QStringLiteral("Zellmark 1.0.1 is the latest version.") } }));
    QCOMPARE(dialog.buttons,
        (QList<DialogButton> { { MenuActions::okButton, QStringLiteral("OK"), DialogButtonRole::filled } }));
    QVERIFY(dialog.dismissable);
    QVERIFY(lastCheckStoredSince(before));
}

void TestMenuActions::manualCheckEndsWhenContextGoes_data()
{
    QTest::addColumn<QString>("siteVersion");
    QTest::addColumn<bool>("deleted");

    // Both outcomes are combined with both ways of losing the screen, because an update and an
    // up-to-date answer lead to different dialogs.
    QTest::newRow("update, screen hidden") << "2.0.0" << false;
    QTest::newRow("up to date, screen hidden") << "1.0.1" << false;
    QTest::newRow("update, presenter deleted") << "2.0.0" << true;
    QTest::newRow("up to date, presenter deleted") << "1.0.1" << true;
}

// The context goes away while the check waits for the server: no dialog, no banner, but the check counts.
void TestMenuActions::manualCheckEndsWhenContextGoes()
{
    QFETCH(QString, siteVersion);
    QFETCH(bool, deleted);

    m_site->setVersion(siteVersion);
    const QDateTime before = QDateTime::currentDateTime();
    // Created on the heap so that the request hook can delete it in the middle of the check. The
    // QPointer turns null at that moment, while the raw pointer would dangle.
    auto *presenter = new ScriptedPresenter;
    QPointer<ScriptedPresenter> guard(presenter);
    // Runs when the request arrives at the simulator, so the command has already shown its first
    // notice and is waiting for the reply. Should a second request come, deleting the null pointer
    // does nothing.
    m_onRequest = [&](const HttpRequest &) {
        if (deleted)
            delete guard.data();
        else
            guard->mounted = false;
    };

    finish(MenuActions::runManualUpdateCheck(presenter));

    // Asked through the guard, because in the deleted rows the raw pointer must not be used any
    // more.
    QCOMPARE(guard.isNull(), deleted);
    if (!deleted) {
        // The one notice is the progress message from before the screen went away. It can be read
        // only in the rows where the presenter still exists.
        QCOMPARE(presenter->notices.size(), 1);
        QVERIFY(presenter->dialogs.isEmpty());
        delete presenter;
    }
    QVERIFY(m_found.isEmpty());
    QVERIFY(lastCheckStoredSince(before));
}

void TestMenuActions::updateDialogAnswers_data()
{
    QTest::addColumn<std::optional<QString>>("downloadUrl");
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<QList<QUrl>>("opened");

    const QString url = QStringLiteral("https://example.invalid/Zellmark-2.0.0-setup.exe");
    QTest::newRow("download") << std::optional<QString>(url)
                              << std::optional<QString>(MenuActions::downloadButton)
                              << QList<QUrl> { QUrl(url) };
    // The answer names the download button although the update has no address, so the command has
    // to check for one before it opens anything.
    QTest::newRow("download without an address")
        << std::optional<QString>() << std::optional<QString>(MenuActions::downloadButton) << QList<QUrl> {};
    // The address comes from the network; only web addresses reach the browser.
    QTest::newRow("download of a local file")
        << std::optional<QString>(QStringLiteral("file:///C:/Windows/notepad.exe"))
        << std::optional<QString>(MenuActions::downloadButton) << QList<QUrl> {};
    QTest::newRow("later") << std::optional<QString>(url) << std::optional<QString>(MenuActions::laterButton)
                           << QList<QUrl> {};
    QTest::newRow("outside click") << std::optional<QString>(url) << std::optional<QString>()
                                   << QList<QUrl> {};
}

void TestMenuActions::updateDialogAnswers()
{
    QFETCH(std::optional<QString>, downloadUrl);
    QFETCH(std::optional<QString>, answer);
    QFETCH(QList<QUrl>, opened);

    ScriptedPresenter presenter;
    presenter.answers = { answer };
    const UpdateInfo update {
        .version = QStringLiteral("2.0.0"), .downloadUrl = downloadUrl, .whatsNew = {}
    };

    // Called directly with a ready-made update, so no request is made and the result depends only
    // on the address and the answer.
    finish(MenuActions::showUpdateDialog(&presenter, update));

    QCOMPARE(presenter.dialogs.size(), 1);
    // Compares the whole list, so a second launch of the right address would fail as well.
    QCOMPARE(m_opened, opened);
    // Only the manual check reaches the banner.
    QVERIFY(m_found.isEmpty());
}

void TestMenuActions::clearDeclinedChangesNothing_data()
{
    QTest::addColumn<std::optional<QString>>("answer");

    QTest::newRow("cancel") << std::optional<QString>(MenuActions::cancelButton);
    QTest::newRow("outside click") << std::optional<QString>();
}

void TestMenuActions::clearDeclinedChangesNothing()
{
    QFETCH(std::optional<QString>, answer);

    ScriptedPresenter presenter;
    presenter.answers = { answer };

    finish(MenuActions::showClearHistoryDialog(&presenter));

    QCOMPARE(presenter.dialogs.size(), 1);
    const DialogSpec &dialog = presenter.dialogs[0];
    QCOMPARE(dialog.title, QStringLiteral("Clear all data?"));
    QCOMPARE(dialog.content,
        (QList<DialogText> { { .text
            = QStringLiteral("This stops all active streams and permanently deletes every super chat, rant, "
                             "and tracked stream. This can't be undone.") } }));
    QCOMPARE(dialog.buttons,
        (QList<DialogButton> {
            { MenuActions::cancelButton, QStringLiteral("Cancel"), DialogButtonRole::text },
            { MenuActions::clearAllButton, QStringLiteral("Clear all"), DialogButtonRole::destructive } }));
    QVERIFY(dialog.dismissable);

    // The hook is where the screen stops its clients, so a count of 0 means that declining leaves
    // the streams running.
    QCOMPARE(m_cleared, 0);
    QVERIFY(presenter.notices.isEmpty());
    // The message and its stream are read separately, because the confirmed clear must remove
    // both.
    QCOMPARE(finish(m_db->loadByStream(QStringLiteral("liveVideo01"))).size(), 1);
    QVERIFY(finish(m_db->getStream(QStringLiteral("liveVideo01"))));
}

void TestMenuActions::clearConfirmedLeavesNothingStored_data()
{
    QTest::addColumn<bool>("noticeArea");

    QTest::newRow("with a notice area") << true;
    QTest::newRow("without a notice area") << false;
}

void TestMenuActions::clearConfirmedLeavesNothingStored()
{
    QFETCH(bool, noticeArea);

    ScriptedPresenter presenter;
    presenter.noticeArea = noticeArea;
    presenter.answers = { MenuActions::clearAllButton };
    // The screen stops its clients when the hook runs. A paid message that arrived just before it has its
    // insert started but not finished; it must not survive the clear.
    std::optional<QCoro::Task<bool>> lateInsert;
    // The hook cannot wait for the insert. QCoro tasks start when they are called, so the write is
    // already under way when the hook returns, and lateInsert keeps the task for later.
    MenuActions::onHistoryCleared = [&] {
        ++m_cleared;
        lateInsert
            = m_db->insertSuperchat(storedMessage(QStringLiteral("msg-late")), QStringLiteral("liveVideo01"));
    };

    finish(MenuActions::showClearHistoryDialog(&presenter));
    // If the hook had not run, the next line would dereference an empty optional.
    QVERIFY(lateInsert);
    // The insert is finished before the database is read. Otherwise the message could be written
    // after the check, and the row would pass although it survived the clear.
    finish(std::move(*lateInsert));

    QCOMPARE(m_cleared, 1);
    QVERIFY(finish(m_db->loadByStream(QStringLiteral("liveVideo01"))).isEmpty());
    QVERIFY(!finish(m_db->getStream(QStringLiteral("liveVideo01"))));
    if (noticeArea)
        QCOMPARE(presenter.notices,
            (QList<ScriptedPresenter::Notice> { { QStringLiteral("All data cleared."), 4s } }));
    else
        QVERIFY(presenter.notices.isEmpty());
}

// A database that cannot be opened: the error reaches the caller and no notice claims success.
void TestMenuActions::clearFailureEndsBeforeTheNotice()
{
    // A plain file takes the place of a parent directory. The database path "file/sub" lies
    // beneath it, so its directory cannot be created, whatever rights the user has.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Db unusable(dir.filePath(QStringLiteral("file/sub")));
    MenuActions::options.db = &unusable;
    ScriptedPresenter presenter;
    presenter.answers = { MenuActions::clearAllButton };

    bool failed = false;
    // finish passes on an exception thrown inside the command, so the failure of the coroutine is
    // caught here like that of an ordinary call.
    try {
        finish(MenuActions::showClearHistoryDialog(&presenter));
    } catch (const std::exception &) {
        failed = true;
    }
    QVERIFY(failed);
    QVERIFY(presenter.notices.isEmpty());
    // The options still point at the local database, which is destroyed when this function
    // returns. If a check above fails first, cleanup empties them instead.
    MenuActions::options.db = m_db.get();
}

void TestMenuActions::aboutDialog()
{
    ScriptedPresenter presenter;
    finish(MenuActions::showAbout(&presenter));

    QCOMPARE(presenter.dialogs.size(), 1);
    const DialogSpec &dialog = presenter.dialogs[0];
    QCOMPARE(dialog.kind, DialogSpec::Kind::about);
    QCOMPARE(dialog.applicationName, QStringLiteral("Zellmark"));
    // As in the up-to-date dialog, the build number after the plus sign is left out.
    QCOMPARE(dialog.applicationVersion, QStringLiteral("1.0.1"));
    QCOMPARE(dialog.content.first(),
        (DialogText { .text = QStringLiteral(
                          "Track YouTube super chats and Rumble rants in real time across multiple streams."),
            .gapBefore = 12 }));
    // Then the keyboard shortcuts, one to a line.
    QCOMPARE(dialog.content.at(1).text, QStringLiteral("Keyboard shortcuts"));
    // Ten entries are the description, the heading and eight shortcut lines. A new shortcut
    // changes this count, and the check of the last line if it is added at the end.
    QCOMPARE(dialog.content.size(), 10);
    QCOMPARE(dialog.content.last().text, QStringLiteral("Ctrl+, — Preferences"));
    QVERIFY(dialog.buttons.isEmpty());
    QVERIFY(dialog.dismissable);
    QVERIFY(presenter.notices.isEmpty());

    // A context that is no longer shown opens nothing.
    ScriptedPresenter hidden;
    hidden.mounted = false;
    finish(MenuActions::showAbout(&hidden));
    QVERIFY(hidden.dialogs.isEmpty());
}

// No window or clipboard is used, so a core application is enough; the timers and the local server
// still need its event loop.
QTEST_GUILESS_MAIN(TestMenuActions)
#include "tst_menuactions.moc"
