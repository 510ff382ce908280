/*
 * Runs a TrackingCore against a temporary database and a local server, and checks what it
 * announces and stores. Each test builds its own core from options(), adds streams with add(),
 * which waits until the address has been handled, and then hands messages straight to
 * _onSuperchatFor() in place of a chat client. Results are read from a log of signals, from spies
 * or from a StreamListModel placed on top of the core.
 */
#include "TrackingCore.h"

#include "Db.h"
#include "PlatformSimulator.h"
#include "SampleMessages.h"
#include "SampleOptions.h"
#include "Settings.h"
#include "StreamListModel.h"

#include <QAbstractItemModelTester>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// Eleven characters long, like real YouTube video ids, because they reach the core inside a watch
// address. The signals and stream rows are then expected to carry the bare id.
const QString VideoA = u"abcDEF12345"_s;
const QString VideoB = u"bcdEFG23456"_s;

QString watchUrl(const QString &id)
{
    return u"https://www.youtube.com/watch?v="_s + id;
}

} // namespace

// The tracking core on its own, as the command-line tracker runs it: no screen, no tabs. What each front
// end builds on is that every change is announced, in an order a model can follow.
class TestTrackingCore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void announcesEachChangeInOrder();
    void feedCarriesOnlyNewArrivals_data();
    void feedCarriesOnlyNewArrivals();
    void sidebarModelFollowsTheCore();

private:
    TrackingOptions options() const;
    // Every signal of the core, as "name arguments", in the order they came.
    void record(TrackingCore &core, QStringList &log);
    void add(TrackingCore &core, const QString &id);

    std::unique_ptr<PlatformSimulator> m_silent;
    // Declared before the databases, so on destruction they go first and the directory of the last
    // one after them.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Databases outlive their test: a metadata write may still be on its way when a test ends.
    std::vector<std::unique_ptr<Db>> m_dbs;
    // Not owned: points at the newest entry of m_dbs. The entries are held by pointer, so growing
    // the vector does not move the database itself.
    Db *m_db = nullptr;
};

// Runs once before the first init(). All tests share this server, and options() gives its origin
// to every core.
void TestTrackingCore::initTestCase()
{
    // No chat endpoint answers here: the clients fail at once, so each test decides which messages arrive.
    m_silent = std::make_unique<PlatformSimulator>();
    QVERIFY(m_silent->listen());
}

void TestTrackingCore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_dbs.push_back(std::make_unique<Db>(m_dir->path() + u"/db"_s));
    m_db = m_dbs.back().get();
    // Keeps settings in the test's own directory, so that no test reads or changes those of the
    // user or of another test.
    Settings::setStoreDirectory(m_dir->path() + u"/settings"_s);
}

void TestTrackingCore::cleanup()
{
    // Lets the event loop run for a moment, then waits for one more database request. Its result
    // is not used, and no test adds a stream with that id.
    QTest::qWait(50);
    QCoro::waitFor(m_db->getStream(u"flush"_s));
}

TrackingOptions TestTrackingCore::options() const
{
    TrackingOptions opts = fastHomeScreenOptions(m_db, m_silent->origin());
    opts.rememberStreams = false;
    return opts;
}

void TestTrackingCore::record(TrackingCore &core, QStringList &log)
{
    const auto note = [&log](const QString &line) { log.append(line); };
    connect(&core, &TrackingCore::streamAboutToBeAdded, this,
        [note](int row) { note(u"aboutToAdd %1"_s.arg(row)); });
    connect(&core, &TrackingCore::streamAdded, this, [note](int row) { note(u"added %1"_s.arg(row)); });
    connect(&core, &TrackingCore::streamAboutToBeRemoved, this,
        [note](int row) { note(u"aboutToRemove %1"_s.arg(row)); });
    connect(
        &core, &TrackingCore::streamRemoved, this, [note](const QString &id) { note(u"removed "_s + id); });
    connect(&core, &TrackingCore::streamsAboutToBeCleared, this, [note] { note(u"aboutToClear"_s); });
    connect(&core, &TrackingCore::streamsCleared, this, [note] { note(u"cleared"_s); });
    connect(&core, &TrackingCore::streamCountChanged, this, [note] { note(u"count"_s); });
    connect(&core, &TrackingCore::messageCountsChanged, this, [note] { note(u"messageCounts"_s); });
    // Other kinds of stream change are left out of the log, so the exact comparisons do not depend
    // on them.
    connect(&core, &TrackingCore::streamChanged, this, [note](int row, TrackingCore::StreamChange change) {
        if (change == TrackingCore::StreamChange::messageCount)
            note(u"messageCount %1"_s.arg(row));
    });
    connect(&core, &TrackingCore::superchatAppended, this,
        [note](qsizetype index) { note(u"appended %1"_s.arg(index)); });
    // All indices of one merge go on one line, for example "merged [0,2]". An empty merge is still
    // logged, as "merged []".
    connect(&core, &TrackingCore::superchatsMerged, this, [note](const QList<qsizetype> &at) {
        QStringList indices;
        for (const qsizetype index : at)
            indices.append(QString::number(index));
        note(u"merged ["_s + indices.join(u',') + u']');
    });
    connect(&core, &TrackingCore::superchatsReset, this, [note] { note(u"reset"_s); });
}

void TestTrackingCore::add(TrackingCore &core, const QString &id)
{
    // Waits for the coroutine while events keep being handled. A failed QCOMPARE returns from this
    // helper only, so the calling test would carry on after it.
    QCOMPARE(QCoro::waitFor(core.addAddress(watchUrl(id))), true);
}

void TestTrackingCore::announcesEachChangeInOrder()
{
    // Stored before the core exists, so that adding VideoA has one earlier message to bring in.
    QCoro::waitFor(m_db->insertSuperchat(makeChat(u"old"_s, Platform::youtube, VideoA, u"ann"_s), VideoA));
    TrackingCore core(options());
    QStringList log;
    record(core, log);

    add(core, VideoA);
    // The row is in before the list changes, so the tabs select the stream and filter once.
    QCOMPARE(log,
        QStringList({ u"aboutToAdd 0"_s, u"added 0"_s, u"messageCounts"_s, u"merged [0]"_s, u"count"_s }));
    QCOMPARE(core.superchats().size(), 1);
    QCOMPARE(core.activeStreams().at(0).messageCount, 1);

    log.clear();
    add(core, VideoB);
    // VideoB has nothing stored, yet the merge is announced all the same, with an empty list.
    QCOMPARE(log,
        QStringList({ u"aboutToAdd 1"_s, u"added 1"_s, u"messageCounts"_s, u"merged []"_s, u"count"_s }));

    log.clear();
    core._onSuperchatFor(VideoB, makeChat(u"new"_s, Platform::youtube, VideoB, u"bob"_s));
    core._onSuperchatFor(VideoB, makeChat(u"new"_s, Platform::youtube, VideoB, u"bob"_s));
    // The second call repeats the id and must leave no trace. The message gets index 1, behind
    // "old" at 0, and the count changes for row 1, which is VideoB.
    QCOMPARE(log, QStringList({ u"appended 1"_s, u"messageCount 1"_s }));

    log.clear();
    core.removeStream(VideoA);
    QCOMPARE(log,
        QStringList(
            { u"aboutToRemove 0"_s, u"removed "_s + VideoA, u"messageCounts"_s, u"reset"_s, u"count"_s }));
    // "old" went with its stream and "new" remains, while VideoB moves up from row 1 to row 0.
    QCOMPARE(core.superchats().size(), 1);
    QCOMPARE(core.streamRow(VideoB), 0);

    log.clear();
    core.clearAll();
    // Clearing has its own pair of signals: the stream still listed is not announced as removed.
    QCOMPARE(
        log, QStringList({ u"aboutToClear"_s, u"cleared"_s, u"messageCounts"_s, u"reset"_s, u"count"_s }));
    QCOMPARE(core.streamCount(), 0);
    QCOMPARE(core.superchats().size(), 0);
}

void TestTrackingCore::feedCarriesOnlyNewArrivals_data()
{
    QTest::addColumn<bool>("keepMessages");
    QTest::newRow("with the list (the window)") << true;
    // The database alone tells a repeat: nothing is held however long it runs.
    QTest::newRow("without a list (the command line)") << false;
}

void TestTrackingCore::feedCarriesOnlyNewArrivals()
{
    QFETCH(bool, keepMessages);
    QCoro::waitFor(m_db->insertSuperchat(makeChat(u"old"_s, Platform::youtube, VideoA, u"ann"_s), VideoA));
    TrackingOptions opts = options();
    opts.keepMessages = keepMessages;
    TrackingCore core(opts);
    // Created before the stream is added, so it would also catch "old" if loading stored messages
    // were wrongly announced as an arrival.
    QSignalSpy stored(&core, &TrackingCore::superchatStored);
    add(core, VideoA);
    // With a list, the stored message shows up in it without passing through the feed.
    QCOMPARE(core.superchats().size(), keepMessages ? 1 : 0);

    // Again the stored one (as a platform replays its chat), then two new ones, one of them twice.
    core._onSuperchatFor(VideoA, makeChat(u"old"_s, Platform::youtube, VideoA, u"ann"_s));
    core._onSuperchatFor(VideoA, makeChat(u"n1"_s, Platform::youtube, VideoA, u"bob"_s));
    core._onSuperchatFor(VideoA, makeChat(u"n2"_s, Platform::youtube, VideoA, u"cat"_s));
    core._onSuperchatFor(VideoA, makeChat(u"n1"_s, Platform::youtube, VideoA, u"bob"_s));
    // Storing finishes later than the calls above, so this keeps checking until two have arrived
    // or the time runs out.
    QTRY_COMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).at(0).value<Superchat>().id, u"n1"_s);
    QCOMPARE(stored.at(1).at(0).value<Superchat>().id, u"n2"_s);
    // Announced once durable: the database holds both.
    QCOMPARE(QCoro::waitFor(m_db->loadByStream(VideoA)).size(), 3);
    // Leaves time for a late announcement of either repeat. The count has to stay at 2, or a front
    // end would show a message twice.
    QTest::qWait(50);
    QCOMPARE(stored.size(), 2);
    // "old", n1 and n2 with a list. Without one nothing is held, although the repeats were still
    // recognised.
    QCOMPARE(core.superchats().size(), keepMessages ? 3 : 0);
}

void TestTrackingCore::sidebarModelFollowsTheCore()
{
    TrackingCore core(options());
    const QMap<Platform, QString> selection;
    StreamListModel model(core, selection);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    add(core, VideoA);
    add(core, VideoB);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.data(model.index(1), StreamListModel::StreamIdRole).toString(), VideoB);

    // Drops the signals caused by adding the streams, so the next count covers the viewer update
    // alone.
    changed.clear();
    core._onViewerCount(VideoB, 1234);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    QCOMPARE(model.data(model.index(1), StreamListModel::ViewersRole).toInt(), 1234);

    core._onSuperchatFor(VideoA, makeChat(u"m1"_s, Platform::youtube, VideoA, u"ann"_s));
    QCOMPARE(model.data(model.index(0), StreamListModel::MessageCountRole).toLongLong(), 1);

    core.removeStream(VideoA);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0), StreamListModel::StreamIdRole).toString(), VideoB);
    // The viewer count moves with VideoB from row 1 to row 0, which shows that it belongs to the
    // stream and not to the row number.
    QCOMPARE(model.data(model.index(0), StreamListModel::ViewersRole).toInt(), 1234);

    core.clearAll();
    QCOMPARE(model.rowCount(), 0);
}

QTEST_GUILESS_MAIN(TestTrackingCore)
#include "tst_trackingcore.moc"
