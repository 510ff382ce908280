/*
 * Drives the QML shell and its dialogs in a real window, from opening through key presses, clicks
 * and answers, and checks what they leave behind in settings, database, clipboard and launched
 * URLs. Each test that needs a window calls createShell(), reaches popups through the shell's
 * object tree and their contents through the window's item tree, then polls while the event loop
 * runs. Dialog calls are coroutines, so a test starts one, keeps its task in a local variable and
 * watches a shared record for the end. State shared outside the class, namely the settings folder,
 * the URL launcher and the MenuActions options, is set up and put back around every test.
 */
#include "Db.h"
#include "DialogPresenter.h"
#include "MarketingActions.h"
#include "MenuActions.h"
#include "NoticeState.h"
#include "PreferencesState.h"
#include "PromotedApp.h"
#include "PromotionModel.h"
#include "Settings.h"

#include "SampleMessages.h"
#include "TaskWait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using TestSupport::finish;
using TestSupport::storedMessage;

namespace {

// What a dialog answered, once it has.
struct Answer
{
    // Has to be checked before the value: an empty value means "no button chosen" once this is
    // true, but also "not answered yet" before that.
    bool done = false;
    std::optional<QString> value;
};

// Both parameters are taken by value, so they live in the coroutine's own frame across the
// suspension. The shared pointer keeps the Answer alive for whichever of the test and the
// coroutine lets go of it last.
QCoro::Task<> capture(QCoro::Task<std::optional<QString>> dialog, std::shared_ptr<Answer> answer)
{
    answer->value = co_await dialog;
    // Set after the value, so whoever sees done also sees the final answer.
    answer->done = true;
}

// A command's end; QCoro::waitFor would hang on a throwing task, so completion is recorded instead.
struct Completion
{
    bool done = false;
    // Stays null when the command ended without throwing; tests check it separately from done,
    // which becomes true either way.
    std::exception_ptr error;
};

QCoro::Task<> complete(QCoro::Task<> command, std::shared_ptr<Completion> completion)
{
    try {
        co_await command;
    } catch (...) {
        // Keeping the exception rather than letting it out lets the coroutine reach the line that
        // sets done, so a failing command shows up as an error and not as a timeout.
        completion->error = std::current_exception();
    }
    completion->done = true;
}

// Depth first, with the item itself tested before its children, so the first match in that order
// wins when a name occurs twice. It follows visual children rather than QObject children, which
// also reaches items that a view or repeater creates. The starting item must not be null.
QQuickItem *findItem(QQuickItem *item, const QString &objectName)
{
    if (item->objectName() == objectName)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

} // namespace

// Qt Test runs the private slots in declaration order and calls init() and cleanup() around each
// data row, not just around each function. A slot ending in _data supplies the rows for the slot
// of the same name without the suffix.
class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void dialogsOpenInTurn();
    void destroyedPresenterAnswersNone();
    void aboutAndLicences();
    void releaseNotesArePlainText();
    void clearAll_data();
    void clearAll();

    void splashClosesOnlyByItsButton_data();
    void splashClosesOnlyByItsButton();
    void keyboardFocusShowsARing();
    void mention_data();
    void mention();
    void alreadyMentionedAndOutsideClick();
    void noticeReplacesOlder();
    void preferences_data();
    void preferences();

private:
    // The window's overlay, as the main screen has it.
    void createShell(bool welcomeAfterFirstFrame = false, QSize size = QSize(900, 700));
    QQuickItem *item(const QString &objectName) const;
    QObject *popup(const QString &objectName) const;
    // Looked up on the shell at each call instead of being cached, so a test has to call
    // createShell() first and must not use it after deleting m_shell.
    DialogPresenter *presenter() const { return m_shell->property("presenter").value<DialogPresenter *>(); }
    NoticeState *notices() const { return m_shell->property("notices").value<NoticeState *>(); }
    void click(const QString &objectName);
    void clickOutside();

    // Replaced by init() and left alone by cleanup(), so the folder still exists while the shell
    // and the engine are being torn down.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    // Owned by hand: setParentItem() makes the shell a visual child of the window only, so
    // destroying the window does not delete it.
    QQuickItem *m_shell = nullptr;
    // The URLs handed to the launcher during the current test, in the order of the calls.
    QList<QUrl> m_opened;
};

void TestDialogs::initTestCase()
{
    // The style has to be chosen before any QML that imports Qt Quick Controls is loaded, hence
    // here and not in createShell().
    QQuickStyle::setStyle(QStringLiteral("Material"));
}

// Every data row gets an empty settings folder, so a first-launch flag, a preference or a database
// row from one test cannot reach the next.
void TestDialogs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    Settings::setStoreDirectory(m_dir->path());
    m_opened.clear();
    // Stands in for the real launcher: the URL is recorded and no browser opens. The lambda holds
    // this, which is why cleanup() takes it out again.
    MarketingActions::setLauncher([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
}

// Teardown runs from the inside out: the shell first, then the window that displayed it, and the
// engine last, because QML objects must not outlive the engine that created them. Deleting a null
// m_shell does nothing, which covers tests that have already deleted it.
void TestDialogs::cleanup()
{
    delete m_shell;
    m_shell = nullptr;
    m_window.reset();
    m_engine.reset();
    MarketingActions::setLauncher({});
    // Also drops the database pointer, which by now refers to a Db that was local to the finished
    // test function.
    MenuActions::options = {};
}

// Builds a fresh engine, window and shell for one test. The shell is created, placed in the window
// and given its size before the window is shown, so it is already in place when the first frame is
// drawn, which welcomeAfterFirstFrame depends on.
void TestDialogs::createShell(bool welcomeAfterFirstFrame, QSize size)
{
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(size);
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Zellmark/views/AppShell.qml")));
    // Initial properties are applied before creation completes, so the shell never runs with a
    // different welcomeAfterFirstFrame first. A null result means the QML failed to load, and
    // errorString() then gives the reason in the test output.
    QObject *object = component.createWithInitialProperties(
        { { QStringLiteral("welcomeAfterFirstFrame"), welcomeAfterFirstFrame } });
    QVERIFY2(object, qPrintable(component.errorString()));
    m_shell = qobject_cast<QQuickItem *>(object);
    QVERIFY(m_shell);
    m_shell->setParentItem(m_window->contentItem());
    // The window size is copied once here; a test that wants another size passes it to
    // createShell().
    m_shell->setSize(QSizeF(m_window->size()));
    m_window->show();
    // Mouse and key events sent by the tests need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// Starts at the window's root and not at the shell, because the items of an open popup sit under
// the window's overlay. The result is null when no such item exists at the moment, which some
// tests use to show that a view is gone.
QQuickItem *TestDialogs::item(const QString &objectName) const
{
    return findItem(m_window->contentItem(), objectName);
}

// A Popup is a QObject but not an item, so the visual search in item() cannot find it. The object
// tree has it even while it is closed.
QObject *TestDialogs::popup(const QString &objectName) const
{
    return m_shell->findChild<QObject *>(objectName);
}

// Emits the button's clicked signal directly, with no mouse event. Position, overlap and focus
// therefore play no part, and visibility is checked explicitly; tests about focus or outside
// clicks send real mouse events instead.
void TestDialogs::click(const QString &objectName)
{
    QQuickItem *button = item(objectName);
    QVERIFY2(button, qPrintable(objectName));
    QVERIFY(button->isVisible());
    QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
}

// A real mouse click near the top left corner. It counts as outside only as long as the dialog
// under test leaves the point (6, 6) uncovered.
void TestDialogs::clickOutside()
{
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(6, 6));
}

void TestDialogs::roundTrip_data()
{
    QTest::addColumn<bool>("dismissable");
    QTest::addColumn<QString>("action");
    QTest::addColumn<std::optional<QString>>("expected");

    QTest::newRow("button") << true << QStringLiteral("button") << std::optional(QStringLiteral("download"));
    QTest::newRow("outside click") << true << QStringLiteral("outside") << std::optional<QString>();
    QTest::newRow("escape") << true << QStringLiteral("escape") << std::optional<QString>();
    // "download" is expected here because the outside click must achieve nothing and roundTrip()
    // then presses that button to end the dialog.
    QTest::newRow("outside click, not dismissable")
        << false << QStringLiteral("outside") << std::optional(QStringLiteral("download"));
    QTest::newRow("escape, not dismissable")
        << false << QStringLiteral("escape") << std::optional(QStringLiteral("download"));
}

// Follows one dialog from openDialog() to its answer. For the row "escape, not dismissable" the
// key is sent, 200 ms later the answer is still open, then the Download button is pressed and the
// answer is "download". For "escape" with dismissable true no button is pressed and the answer is
// empty.
void TestDialogs::roundTrip()
{
    QFETCH(bool, dismissable);
    QFETCH(QString, action);
    QFETCH(std::optional<QString>, expected);
    createShell();

    DialogSpec spec;
    spec.title = QStringLiteral("Pick one");
    // Content lines are numbered from 0 in the object names, so "Second" is looked up as
    // dialogLine1 below.
    spec.content
        = { { .text = QStringLiteral("First line") }, { .text = QStringLiteral("Second"), .gapBefore = 6 } };
    // The first string of a button is its id: it forms the object name dialogButton_<id> and is
    // also the answer when that button is pressed. The second is the visible label.
    spec.buttons = { { QStringLiteral("later"), QStringLiteral("Later"), DialogButtonRole::text },
        { QStringLiteral("download"), QStringLiteral("Download"), DialogButtonRole::filled } };
    spec.dismissable = dismissable;
    auto answer = std::make_shared<Answer>();
    // The coroutine starts running at the call, so the dialog is already requested here; the
    // answer arrives later, while the QTRY macros run the event loop.
    QCoro::Task<> waiting = capture(presenter()->openDialog(spec), answer);

    QObject *dialog = popup(QStringLiteral("dialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(item(QStringLiteral("dialogTitle"))->property("text").toString(), QStringLiteral("Pick one"));
    QCOMPARE(item(QStringLiteral("dialogLine1"))->property("text").toString(), QStringLiteral("Second"));
    QCOMPARE(
        item(QStringLiteral("dialogButton_later"))->property("text").toString(), QStringLiteral("Later"));
    QCOMPARE(item(QStringLiteral("dialogButton_download"))->property("text").toString(),
        QStringLiteral("Download"));

    if (action == QLatin1String("outside"))
        clickOutside();
    else if (action == QLatin1String("escape"))
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
    if (!dismissable) {
        // The dialog stays until one of its buttons is pressed.
        QTest::qWait(200);
        QVERIFY(!answer->done);
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(presenter()->showing());
    }
    // True for the "button" row and for both rows that are not dismissable; the dismissable
    // outside and escape rows must finish without it.
    if (action == QLatin1String("button") || !dismissable)
        click(QStringLiteral("dialogButton_download"));

    QTRY_VERIFY(answer->done);
    QCOMPARE(answer->value, expected);
    // The presenter must be free as soon as the answer is in, whereas the popup is polled for,
    // since it may still be closing.
    QVERIFY(!presenter()->showing());
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

// Two requests are made back to back before the event loop runs. The second has to wait its turn,
// then appear in the same popup object once the first is answered.
void TestDialogs::dialogsOpenInTurn()
{
    createShell();
    DialogSpec first;
    first.title = QStringLiteral("First");
    first.buttons = { { QStringLiteral("ok"), QStringLiteral("OK"), DialogButtonRole::filled } };
    DialogSpec second = first;
    second.title = QStringLiteral("Second");
    auto firstAnswer = std::make_shared<Answer>();
    auto secondAnswer = std::make_shared<Answer>();
    QCoro::Task<> one = capture(presenter()->openDialog(first), firstAnswer);
    QCoro::Task<> two = capture(presenter()->openDialog(second), secondAnswer);

    QTRY_COMPARE(item(QStringLiteral("dialogTitle"))->property("text").toString(), QStringLiteral("First"));
    // An outside click belongs to the dialog on screen only.
    clickOutside();
    QTRY_VERIFY(firstAnswer->done);
    QCOMPARE(firstAnswer->value, std::nullopt);
    QObject *dialog = popup(QStringLiteral("dialog"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    // The outside click that ended the first dialog must not have carried over to this one, which
    // is also dismissable; its answer is still open.
    QCOMPARE(item(QStringLiteral("dialogTitle"))->property("text").toString(), QStringLiteral("Second"));
    QVERIFY(!secondAnswer->done);
    click(QStringLiteral("dialogButton_ok"));
    QTRY_VERIFY(secondAnswer->done);
    QCOMPARE(secondAnswer->value, std::optional(QStringLiteral("ok")));
}

// A caller suspended on a dialog must be resumed when the presenter goes away, otherwise its
// coroutine would never end. Both the dialog on show and the queued one get the empty answer.
void TestDialogs::destroyedPresenterAnswersNone()
{
    // Alone, with a dialog open and one waiting.
    auto *alone = new DialogPresenter;
    DialogSpec spec;
    spec.buttons = { { QStringLiteral("ok"), QStringLiteral("OK"), DialogButtonRole::filled } };
    // Rules out a dismissal as the source of the empty answers, which leaves the destruction.
    spec.dismissable = false;
    auto open = std::make_shared<Answer>();
    auto waiting = std::make_shared<Answer>();
    QCoro::Task<> one = capture(alone->openDialog(spec), open);
    QCoro::Task<> two = capture(alone->openDialog(spec), waiting);
    delete alone;
    QTRY_VERIFY(open->done && waiting->done);
    QCOMPARE(open->value, std::nullopt);
    QCOMPARE(waiting->value, std::nullopt);

    // In the window, in the middle of "Clear all": the command ends and deletes nothing.
    Db db(m_dir->path());
    finish(db.init());
    finish(db.insertSuperchat(storedMessage(QStringLiteral("kept")), QStringLiteral("liveVideo01")));
    MenuActions::options.db = &db;
    createShell();
    auto completion = std::make_shared<Completion>();
    QCoro::Task<> command = complete(MenuActions::showClearHistoryDialog(presenter()), completion);
    QTRY_VERIFY(popup(QStringLiteral("dialog"))->property("opened").toBool());
    // The command is suspended on its confirmation dialog at this point. Destroying the shell must
    // count as an answer other than "clear all", so the stored message is still there at the end.
    delete m_shell;
    // Without this, cleanup() would delete the shell a second time.
    m_shell = nullptr;
    QTRY_VERIFY(completion->done);
    QVERIFY(!completion->error);
    QCOMPARE(finish(db.loadByStream(QStringLiteral("liveVideo01"))).size(), 1);
}

void TestDialogs::aboutAndLicences()
{
    createShell();
    // Set after the shell exists but before showAbout(), since the version text is expected to
    // come from these options.
    MenuActions::options.updateCheck.runningVersion = QStringLiteral("1.0.1");
    auto completion = std::make_shared<Completion>();
    QCoro::Task<> command = complete(MenuActions::showAbout(presenter()), completion);

    QTRY_VERIFY(popup(QStringLiteral("dialog"))->property("opened").toBool());
    QCOMPARE(item(QStringLiteral("aboutName"))->property("text").toString(), QStringLiteral("Zellmark"));
    QCOMPARE(item(QStringLiteral("aboutVersion"))->property("text").toString(), QStringLiteral("1.0.1"));
    QQuickItem *text = item(QStringLiteral("dialogLine0"));
    QCOMPARE(text->property("text").toString(),
        QStringLiteral("Track YouTube super chats and Rumble rants in real time across multiple streams."));
    QVERIFY(text->isVisible());

    // The licence view lists the components and their terms in place of the text.
    click(QStringLiteral("licencesButton"));
    // The last of the three entries is waited for before the loop below reads them all by index.
    QTRY_VERIFY(item(QStringLiteral("licence2")));
    QStringList names;
    // Each row names its label licenceName, so the search starts inside the row; a search from the
    // window would return the first row's label every time.
    for (int index = 0; index < 3; ++index)
        names.append(findItem(item(QStringLiteral("licence%1").arg(index)), QStringLiteral("licenceName"))
                         ->property("text")
                         .toString());
    // Only the beginning and the end are compared, which leaves the text between them, such as a
    // version, free to change.
    QVERIFY2(names[0].startsWith(QLatin1String("Qt 6")) && names[0].endsWith(QLatin1String("LGPL-3.0 / GPL")),
        qPrintable(names[0]));
    QVERIFY2(names[1].startsWith(QLatin1String("QCoro")) && names[1].endsWith(QLatin1String("MIT")),
        qPrintable(names[1]));
    QVERIFY2(
        names[2].startsWith(QLatin1String("SQLite")) && names[2].endsWith(QLatin1String("Public domain")),
        qPrintable(names[2]));
    // A null result means the line no longer exists, not merely that it is hidden. Switching views
    // must also leave the command running, since the dialog is still open.
    QVERIFY(!item(QStringLiteral("dialogLine0")));
    QVERIFY(!completion->done);

    click(QStringLiteral("aboutCloseButton"));
    QTRY_VERIFY(completion->done);
    QVERIFY(!completion->error);
}

// Version and notes are filled with tags, an image and an entity, so any text element that
// interpreted markup would display something else than the given characters.
void TestDialogs::releaseNotesArePlainText()
{
    createShell();
    UpdateInfo update;
    update.version = QStringLiteral("2.0.0<i>");
    update.whatsNew = QStringLiteral("<b>x</b> <img src=\"y.png\"> &amp;");
    update.downloadUrl = QStringLiteral("https://example.com/zellmark-2.0.0.exe");
    auto completion = std::make_shared<Completion>();
    QCoro::Task<> command = complete(MenuActions::showUpdateDialog(presenter(), update), completion);

    QTRY_VERIFY(popup(QStringLiteral("dialog"))->property("opened").toBool());
    QQuickItem *title = item(QStringLiteral("dialogTitle"));
    QQuickItem *notes = item(QStringLiteral("dialogLine1"));
    QCOMPARE(title->property("text").toString(), QStringLiteral("Update available — v2.0.0<i>"));
    QCOMPARE(notes->property("text").toString(), *update.whatsNew);
    // Shown as the characters they are, not read as markup.
    QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(notes->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(item(QStringLiteral("dialogLine0"))->property("font").value<QFont>().weight(), QFont::DemiBold);

    click(QStringLiteral("dialogButton_download"));
    QTRY_VERIFY(completion->done);
    // Exactly one URL, unchanged, must have reached the launcher installed by init().
    QCOMPARE(m_opened, QList<QUrl>({ QUrl(*update.downloadUrl) }));
}

void TestDialogs::clearAll_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("cleared");

    // Apart from "outside", the action is the button's id, which clearAll() appends to
    // "dialogButton_".
    QTest::newRow("cancel") << QStringLiteral("cancel") << false;
    QTest::newRow("outside click") << QStringLiteral("outside") << false;
    QTest::newRow("clear all") << QStringLiteral("clearAll") << true;
}

// Runs the real command against a real database holding one message. Cancelling and clicking
// outside must leave the message, the hook and the notice untouched; only "clear all" changes all
// three.
void TestDialogs::clearAll()
{
    QFETCH(QString, action);
    QFETCH(bool, cleared);
    Db db(m_dir->path());
    finish(db.init());
    finish(db.insertSuperchat(storedMessage(QStringLiteral("m1")), QStringLiteral("liveVideo01")));
    MenuActions::options.db = &db;
    int hookCalls = 0;
    // Counts calls instead of setting a flag, so that a second call for one clearing would be
    // noticed.
    MenuActions::onHistoryCleared = [&hookCalls] { ++hookCalls; };
    createShell();

    auto completion = std::make_shared<Completion>();
    QCoro::Task<> command = complete(MenuActions::showClearHistoryDialog(presenter()), completion);
    QTRY_VERIFY(popup(QStringLiteral("dialog"))->property("opened").toBool());
    QCOMPARE(
        item(QStringLiteral("dialogTitle"))->property("text").toString(), QStringLiteral("Clear all data?"));
    QCOMPARE(
        item(QStringLiteral("dialogButton_cancel"))->property("text").toString(), QStringLiteral("Cancel"));
    QCOMPARE(item(QStringLiteral("dialogButton_clearAll"))->property("text").toString(),
        QStringLiteral("Clear all"));
    // The destructive choice is filled in dark red.
    QCOMPARE(item(QStringLiteral("dialogButton_clearAll"))->property("fillColor").value<QColor>(),
        QColor(0xB3, 0x26, 0x1E));
    if (action == QLatin1String("outside"))
        clickOutside();
    else
        click(QStringLiteral("dialogButton_") + action);

    QTRY_VERIFY(completion->done);
    MenuActions::onHistoryCleared = {};
    QVERIFY(!completion->error);
    // Compares emptiness with the expected outcome, so one line covers both directions: the
    // message is gone when cleared is true and still stored when it is false.
    QCOMPARE(finish(db.loadByStream(QStringLiteral("liveVideo01"))).isEmpty(), cleared);
    QCOMPARE(hookCalls, cleared ? 1 : 0);
    QCOMPARE(notices()->shown(), cleared);
    if (cleared) {
        // The state object is checked first and at once; the item on screen follows and is polled
        // for.
        QCOMPARE(notices()->text(), QStringLiteral("All data cleared."));
        QTRY_COMPARE(item(QStringLiteral("noticeText"))->property("text").toString(),
            QStringLiteral("All data cleared."));
        QTRY_VERIFY(item(QStringLiteral("notice"))->isVisible());
    }
}

void TestDialogs::splashClosesOnlyByItsButton_data()
{
    QTest::addColumn<bool>("afterFirstFrame");

    QTest::newRow("after the first frame") << true;
    QTest::newRow("asked for") << false;
}

// Covers both ways to the splash, opening by itself and being asked for, then tries everything
// that must not close it before pressing the one button that does.
void TestDialogs::splashClosesOnlyByItsButton()
{
    QFETCH(bool, afterFirstFrame);
    createShell(afterFirstFrame);
    // The signal is connected by name because it belongs to the QML shell, which has no C++ member
    // to point to.
    QSignalSpy finished(m_shell, SIGNAL(welcomeFinished()));
    QObject *splash = popup(QStringLiteral("marketingSplash"));
    QVERIFY(splash);
    if (!afterFirstFrame) {
        // Without welcomeAfterFirstFrame the splash must not open by itself; the pause gives it
        // the chance to do so before showWelcome is called.
        QTest::qWait(100);
        QVERIFY(!splash->property("visible").toBool());
        QVERIFY(QMetaObject::invokeMethod(m_shell, "showWelcome"));
    }
    QTRY_VERIFY(splash->property("opened").toBool());

    clickOutside();
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    // "Visit" opens the landing page and leaves the splash open.
    click(QStringLiteral("splashVisit1"));
    QCOMPARE(m_opened, QList<QUrl>({ QUrl(MarketingUrls::forApp(PromotedApp::pollwick)) }));
    QVERIFY(m_opened[0].path().endsWith(QLatin1String("/ZM")));
    click(QStringLiteral("splashTipJar"));
    // value(1) gives an empty URL when nothing was recorded, so a missing launch fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(m_opened.value(1), QUrl(MarketingUrls::tipJar()));
    // One wait serves the outside click, Escape and both links above: had any of them closed the
    // splash or marked the first launch as seen, the next two checks would fail.
    QTest::qWait(200);
    QVERIFY(splash->property("visible").toBool());
    QVERIFY(!finish(Settings::getFirstLaunchSeen()));

    click(QStringLiteral("splashClose"));
    QTRY_COMPARE(finished.size(), 1);
    QVERIFY(finish(Settings::getFirstLaunchSeen()));
    QTRY_VERIFY(!splash->property("visible").toBool());
}

// The first Tab in the open splash, and every Tab after it, lands on a button that wears the focus ring; a
// click focuses a button without it.
void TestDialogs::keyboardFocusShowsARing()
{
    createShell(true);
    // Only an active window has an active focus item, so Tab would have nothing to report without
    // this.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QObject *splash = popup(QStringLiteral("marketingSplash"));
    QVERIFY(splash);
    QTRY_VERIFY(splash->property("opened").toBool());

    // The ring a control shows, or null.
    const auto ring = [](QQuickItem *control) -> QQuickItem * {
        QQuickItem *found = findItem(control, QStringLiteral("focusRing"));
        return found && found->isVisible() ? found : nullptr;
    };
    // A set, because focus may come round to a button again within the eight presses; what counts
    // is that the two named buttons were among those reached.
    QSet<QString> reached;
    for (int press = 0; press < 8; ++press) {
        QTest::keyClick(m_window.get(), Qt::Key_Tab);
        QQuickItem *focused = m_window->activeFocusItem();
        // Checked by class name because the button base class is not part of Qt's public C++
        // headers.
        QVERIFY2(focused && focused->inherits("QQuickAbstractButton"),
            qPrintable(QStringLiteral("Tab %1 reached %2").arg(press + 1).arg(QDebug::toString(focused))));
        QQuickItem *shown = ring(focused);
        QVERIFY2(shown, qPrintable(focused->objectName()));
        // Around the button's shape, not over it.
        auto *shape = qobject_cast<QQuickItem *>(shown->property("shape").value<QObject *>());
        QVERIFY(shape);
        // Ring and shape can have different parents, so both are mapped to scene coordinates
        // before they are compared.
        const QRectF ringRect = shown->mapRectToScene(shown->boundingRect());
        const QRectF shapeRect = shape->mapRectToScene(shape->boundingRect());
        // contains() also accepts an equal rectangle; the second condition makes sure the ring
        // reaches beyond the shape.
        QVERIFY(ringRect.contains(shapeRect) && ringRect != shapeRect);
        reached.insert(focused->objectName());
    }
    QVERIFY(reached.contains(QStringLiteral("splashClose")));
    QVERIFY(reached.contains(QStringLiteral("splashVisit0")));

    // A button that has no focus yet (one that has it keeps the focus it got from the keyboard).
    QQuickItem *visit = item(QStringLiteral("splashVisit1"));
    if (m_window->activeFocusItem() == visit)
        visit = item(QStringLiteral("splashVisit0"));
    // A real mouse click, since click() only emits a signal and would not move the focus.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
        visit->mapToScene(QPointF(visit->width() / 2, visit->height() / 2)).toPoint());
    QCOMPARE(m_window->activeFocusItem(), visit);
    QVERIFY(!ring(visit));
}

// One row per promoted app, taken from the list itself, so a new app is tested without a change
// here. The row number is also the index in the panel's object names.
void TestDialogs::mention_data()
{
    QTest::addColumn<int>("row");
    for (int row = 0; row < PromotedApps::all().size(); ++row)
        QTest::newRow(qPrintable(PromotedApps::all().at(row).displayName)) << row;
}

void TestDialogs::mention()
{
    QFETCH(int, row);
    createShell();
    // Known different content, so the comparison below cannot pass on text left over from an
    // earlier row.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    QVERIFY(QMetaObject::invokeMethod(m_shell, "showMentionPanel"));
    QObject *panel = popup(QStringLiteral("mentionPanel"));
    QTRY_VERIFY(panel->property("opened").toBool());

    click(QStringLiteral("panelMention%1").arg(row));
    QCOMPARE(QGuiApplication::clipboard()->text(), PromotedApps::all().at(row).shoutOut);
    QCOMPARE(notices()->text(), QStringLiteral("Copied — paste into your chat. Thanks for the mention!"));
    QTRY_VERIFY(item(QStringLiteral("notice"))->isVisible());
    QCOMPARE(item(QStringLiteral("noticeText"))->property("text").toString(), notices()->text());

    // Another row replaces the clipboard; "Visit" opens the landing page; the panel stays open.
    const int other = (row + 1) % PromotedApps::all().size();
    click(QStringLiteral("panelMention%1").arg(other));
    QCOMPARE(QGuiApplication::clipboard()->text(), PromotedApps::all().at(other).shoutOut);
    click(QStringLiteral("panelVisit%1").arg(row));
    // A list of exactly one URL also shows that the two mention buttons opened nothing.
    QCOMPARE(m_opened, QList<QUrl>({ QUrl(MarketingUrls::forApp(PromotedApps::all().at(row).app)) }));
    QVERIFY(panel->property("visible").toBool());
}

void TestDialogs::alreadyMentionedAndOutsideClick()
{
    createShell();
    // The spy is never reset, so its count adds up: 1 after the button, 2 after the outside click.
    QSignalSpy closed(m_shell, SIGNAL(mentionPanelClosed()));
    QObject *panel = popup(QStringLiteral("mentionPanel"));
    QVERIFY(QMetaObject::invokeMethod(m_shell, "showMentionPanel"));
    QTRY_VERIFY(panel->property("opened").toBool());
    click(QStringLiteral("panelAlreadyMentioned"));
    QTRY_COMPARE(closed.size(), 1);
    QCOMPARE(notices()->text(), QStringLiteral("Thank you. Truly."));
    QVERIFY(notices()->shown());
    QVERIFY(item(QStringLiteral("notice"))->isVisible());

    // A click outside closes it too, and stores nothing.
    QVERIFY(QMetaObject::invokeMethod(m_shell, "showMentionPanel"));
    QTRY_VERIFY(panel->property("opened").toBool());
    clickOutside();
    QTRY_COMPARE(closed.size(), 2);
    QVERIFY(!finish(Settings::getFirstLaunchSeen()));
}

void TestDialogs::noticeReplacesOlder()
{
    createShell();
    // Parameters of a QML function without declared types are passed as QVariant, so both
    // arguments have to be wrapped that way for the call to be matched.
    QVERIFY(QMetaObject::invokeMethod(
        m_shell, "showNotice", Q_ARG(QVariant, QStringLiteral("First <b>one</b>")), Q_ARG(QVariant, 30)));
    QTRY_VERIFY(item(QStringLiteral("notice"))->isVisible());
    QQuickItem *text = item(QStringLiteral("noticeText"));
    QCOMPARE(text->property("text").toString(), QStringLiteral("First <b>one</b>"));
    QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));

    // The newer notice takes the place and its own time: it goes after its one second, not the first's 30.
    QVERIFY(QMetaObject::invokeMethod(
        m_shell, "showNotice", Q_ARG(QVariant, QStringLiteral("Second")), Q_ARG(QVariant, 1)));
    QCOMPARE(text->property("text").toString(), QStringLiteral("Second"));
    // The limit lies between the two durations: a notice with its own 1 second is gone well before
    // 10 seconds, while one that kept the first's 30 would still be showing.
    QTRY_VERIFY_WITH_TIMEOUT(!notices()->shown(), 10000);
    QTRY_VERIFY(!item(QStringLiteral("notice"))->isVisible());
}

void TestDialogs::preferences_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("scrolls");

    // The same dialog must scroll in the small window and fit without scrolling in the large one;
    // everything else in preferences() has to hold for both sizes.
    QTest::newRow("smallest window") << QSize(683, 384) << true;
    QTest::newRow("roomy window") << QSize(1280, 1000) << false;
}

void TestDialogs::preferences()
{
    QFETCH(QSize, size);
    QFETCH(bool, scrolls);

    createShell(false, size);
    auto *preferences = m_shell->property("preferences").value<PreferencesState *>();
    QVERIFY(preferences);
    // The stored values arrive asynchronously, so the dialog is opened only after they are in and
    // the defaults checked below are the loaded ones.
    QTRY_VERIFY(preferences->loaded());
    QVERIFY(QMetaObject::invokeMethod(m_shell, "showPreferences"));
    QObject *dialog = popup(QStringLiteral("preferencesDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("opened").toBool());

    // The whole dialog is inside the window; what does not fit scrolls, and the Done button stays in view.
    QQuickItem *box = dialog->property("contentItem").value<QQuickItem *>()->parentItem();
    const QRectF inWindow = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    QVERIFY2(QRectF(QPointF(0, 0), QSizeF(size)).contains(inWindow),
        qPrintable(QStringLiteral("%1,%2 %3x%4")
                       .arg(inWindow.x())
                       .arg(inWindow.y())
                       .arg(inWindow.width())
                       .arg(inWindow.height())));
    QCOMPARE(item(QStringLiteral("preferencesScroll"))->property("scrolls").toBool(), scrolls);
    QQuickItem *done = item(QStringLiteral("prefClose"));
    QVERIFY(done->isVisible());
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(size))
                .contains(done->mapRectToScene(QRectF(0, 0, done->width(), done->height()))));

    // Each control changes its one preference, which is stored.
    QCOMPARE(item(QStringLiteral("prefAlerts"))->property("checked").toBool(), false);
    QVERIFY(!item(QStringLiteral("prefSound"))->isEnabled());
    // toggle() changes the checked state but does not emit toggled, which is reserved for user
    // interaction. The signal is therefore emitted by hand to run the control's handler.
    QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("prefAlerts")), "toggle"));
    QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("prefAlerts")), "toggled"));
    QVERIFY(preferences->alertsEnabled());
    QVERIFY(item(QStringLiteral("prefSound"))->isEnabled());
    // Polled, because the state changes at once while the write to the settings finishes later.
    QTRY_VERIFY(finish(Settings::getAlertsEnabled()));

    QQuickItem *minimum = item(QStringLiteral("prefMinimum"));
    QCOMPARE(minimum->property("text").toString(), QStringLiteral("0"));
    // Setting the text from code does not emit editingFinished, so typing and leaving the field
    // are imitated in two steps, here and for the port.
    minimum->setProperty("text", QStringLiteral("4.99"));
    QVERIFY(QMetaObject::invokeMethod(minimum, "editingFinished"));
    QCOMPARE(preferences->alertMinimumAmount(), 4.99);
    // Input that is not a number must be refused: the preference keeps 4.99 and the field goes
    // back to showing it.
    minimum->setProperty("text", QStringLiteral("lots"));
    QVERIFY(QMetaObject::invokeMethod(minimum, "editingFinished"));
    QCOMPARE(preferences->alertMinimumAmount(), 4.99);
    QCOMPARE(minimum->property("text").toString(), QStringLiteral("4.99"));

    QQuickItem *currency = item(QStringLiteral("prefCurrency"));
    QCOMPARE(currency->property("currentText").toString(), QStringLiteral("USD"));
    const int eur = preferences->currencyChoices().indexOf(QStringLiteral("EUR"));
    // Emitting activated does not move the box's selection by itself, so the current text checked
    // below has to have followed the stored preference.
    QVERIFY(QMetaObject::invokeMethod(currency, "activated", Q_ARG(int, eur)));
    QCOMPARE(preferences->alertMinimumCurrency(), QStringLiteral("EUR"));
    QCOMPARE(currency->property("currentText").toString(), QStringLiteral("EUR"));

    QQuickItem *port = item(QStringLiteral("prefPort"));
    QCOMPARE(port->property("text").toString(), QStringLiteral("8787"));
    port->setProperty("text", QStringLiteral("9123"));
    QVERIFY(QMetaObject::invokeMethod(port, "editingFinished"));
    QCOMPARE(preferences->overlayPort(), 9123);

    // The overlay's own line shows what its server reports.
    QVERIFY(!item(QStringLiteral("prefOverlayStatus"))->isVisible());
    // Sets the status directly on the state object, so the line can be tested without an overlay
    // server reporting a port in use.
    preferences->setOverlayStatus(QStringLiteral("Port 9123 is in use by another program."));
    QVERIFY(item(QStringLiteral("prefOverlayStatus"))->isVisible());

    // Copying the address: on the clipboard, a notice says so, and the address shows nowhere in the window.
    click(QStringLiteral("prefCopyAddress"));
    QCOMPARE(QGuiApplication::clipboard()->text(), preferences->overlayAddress());
    QCOMPARE(notices()->text(), PreferencesState::copiedNotice());
    QTRY_VERIFY(item(QStringLiteral("notice"))->isVisible());

    QSignalSpy testAlert(preferences, &PreferencesState::testAlertRequested);
    click(QStringLiteral("prefTestAlert"));
    QCOMPARE(testAlert.size(), 1);

    click(QStringLiteral("prefClose"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // Read back from the settings and not from the state object, which shows that the edits made
    // above were really stored.
    QCOMPARE(finish(Settings::getAlertMinimumAmount()), 4.99);
    QCOMPARE(finish(Settings::getAlertMinimumCurrency()), QStringLiteral("EUR"));
    QCOMPARE(finish(Settings::getOverlayPort()), 9123);
    // The writes still under way complete before the settings folder goes (they complete in order).
    finish(Settings::setAlertsEnabled(true));
}

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included after it.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
