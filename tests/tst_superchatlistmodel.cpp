/*
 * Checks which rows, counts and signals a SuperchatListModel produces for one tab as the messages
 * under it change. The usual step is to edit a plain list, copy it into the listed one the model
 * was built over, and then tell the model what happened. That order matters, because the model
 * reads the copy when it is told, and the indices it receives are positions in the whole list, not
 * rows of the tab. Signal spies count insertions, resets and data changes, and
 * QAbstractItemModelTester, where attached, fails a test whose model breaks the rules of the Qt
 * item model interface.
 */
#include "SuperchatListModel.h"

#include "SampleMessages.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using TestSupport::ids;
using TestSupport::makeChat;

class TestSuperchatListModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void filters_data();
    void filters();
    void appendedMessagesJoinOnlyMatchingTabs();
    void changedMessageUpdatesItsRow();
    void unreadAndIdLookups();
    void unreadCountFollowsEveryChange();
    void newRowsCountOnlyWhileNotFollowing();
    void mergedMessagesJoinAsInsertions_data();
    void mergedMessagesJoinAsInsertions();
    void mergedMessagesInManyPlacesResetOnce();

private:
    // The messages as a test writes them, and as the tabs read them.
    void sync() { TestSupport::assign(m_listed, m_source); }

    // Edited freely by the tests. Nothing here reaches a model until sync() has copied it.
    QList<Superchat> m_source;
    // The models are built over this list and read later changes from it, so it is a member that
    // outlives the models local to each test.
    ListedSuperchats m_listed;
};

// Qt Test calls this before every test function and every data row, so changes made by one case
// never reach the next.
void TestSuperchatListModel::init()
{
    // Chosen so that the filters tell them apart: "bob" is in a's author in capitals, in the texts
    // of b and d, and nowhere in c. c is also the only one on stream yt2 and the only one given no
    // text.
    m_source = {
        makeChat(u"a"_s, Platform::youtube, u"yt1"_s, u"BOBBY"_s, 5.0, u"USD"_s, u"hello"_s),
        makeChat(u"b"_s, Platform::rumble, u"rb1"_s, u"alice"_s, 5.0, u"USD"_s, u"thanks bob!"_s),
        makeChat(u"c"_s, Platform::youtube, u"yt2"_s, u"carol"_s),
        makeChat(u"d"_s, Platform::youtube, u"yt1"_s, u"dave"_s, 5.0, u"USD"_s, u"$5 for bob? no"_s),
    };
    sync();
}

void TestSuperchatListModel::filters_data()
{
    QTest::addColumn<int>("platform"); // -1 for the All tab
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("all") << -1 << ""
                         << ""
                         << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                QStringLiteral("d") };
    // Without a platform the selected stream has no effect: b and c stay although they are not on
    // yt1.
    QTest::newRow("all ignores the selection")
        << -1 << "yt1"
        << ""
        << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d") };
    QTest::newRow("youtube tab") << int(Platform::youtube) << ""
                                 << ""
                                 << QStringList { QStringLiteral("a"), QStringLiteral("c"),
                                        QStringLiteral("d") };
    QTest::newRow("youtube tab, one stream") << int(Platform::youtube) << "yt2"
                                             << "" << QStringList { QStringLiteral("c") };
    QTest::newRow("rumble tab") << int(Platform::rumble) << ""
                                << "" << QStringList { QStringLiteral("b") };
    // a matches through its author BOBBY, b and d through their texts.
    QTest::newRow("search by author or message, any case")
        << -1 << ""
        << "bob" << QStringList { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d") };
    QTest::newRow("search with selection")
        << int(Platform::youtube) << "yt1"
        << "BOB" << QStringList { QStringLiteral("a"), QStringLiteral("d") };
    // a, b and d each carry an amount of 5.0, yet typing it finds no row.
    QTest::newRow("amount is not searched") << -1 << ""
                                            << "5.00" << QStringList {};
}

void TestSuperchatListModel::filters()
{
    QFETCH(int, platform);
    QFETCH(QString, selected);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);

    // A negative number becomes nullopt, which makes the All tab. Any other number is cast
    // straight to Platform, so a data row must hold a real enum value.
    SuperchatListModel model(m_listed, platform < 0 ? std::nullopt : std::optional(Platform(platform)));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // An empty string in the table stands for no selection and is passed as nullopt, not as a
    // stream with an empty id.
    model.setFilter(selected.isEmpty() ? std::nullopt : std::optional(selected), query);
    QCOMPARE(ids(model), expected);
    QCOMPARE(model.rowCount(), expected.size());
}

void TestSuperchatListModel::appendedMessagesJoinOnlyMatchingTabs()
{
    SuperchatListModel all(m_listed, std::nullopt);
    SuperchatListModel youtube(m_listed, Platform::youtube);
    QAbstractItemModelTester allTester(&all, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester youtubeTester(&youtube, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The YouTube tab now holds c alone, so a new message has to match the stream as well as the
    // platform to join it.
    youtube.setFilter(QStringLiteral("yt2"), QString());
    // The spies are created after setFilter(), so signals caused by filtering are not in their
    // counts.
    QSignalSpy allInserted(&all, &QAbstractItemModel::rowsInserted);
    QSignalSpy youtubeInserted(&youtube, &QAbstractItemModel::rowsInserted);
    QSignalSpy allReset(&all, &QAbstractItemModel::modelReset);

    m_source.append(makeChat(u"e"_s, Platform::youtube, u"yt1"_s, u"erin"_s));
    sync();
    all.sourceAppended();
    youtube.sourceAppended();
    QCOMPARE(allInserted.size(), 1);
    // rowsInserted carries parent, first and last, so argument 1 is the first new row: 4, behind a
    // to d in rows 0 to 3.
    QCOMPARE(allInserted.at(0).at(1).toInt(), 4);
    QCOMPARE(youtubeInserted.size(), 0); // another stream than the selected one
    QCOMPARE(allReset.size(), 0);

    m_source.append(makeChat(u"f"_s, Platform::youtube, u"yt2"_s, u"frank"_s));
    sync();
    all.sourceAppended();
    youtube.sourceAppended();
    // f is on the selected stream and lands behind c, while e from the first round is still
    // absent.
    QCOMPARE(ids(youtube), (QStringList { QStringLiteral("c"), QStringLiteral("f") }));
    QCOMPARE(all.count(), 6);
}

void TestSuperchatListModel::changedMessageUpdatesItsRow()
{
    SuperchatListModel youtube(m_listed, Platform::youtube);
    QAbstractItemModelTester tester(&youtube, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy changed(&youtube, &QAbstractItemModel::dataChanged);

    m_source[3].status = Status::acknowledged;
    sync();
    // The argument is the index in the whole list, where d is 3. The YouTube tab leaves out b, so
    // a, c and d are rows 0, 1 and 2, and the change has to be reported for row 2.
    youtube.sourceStatusChanged(3, true);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 2);
    QCOMPARE(youtube.data(youtube.index(2), SuperchatListModel::ReadRole).toBool(), true);

    m_source[1].status = Status::acknowledged;
    sync();
    youtube.sourceStatusChanged(1, true); // a Rumble message: not in this tab
    QCOMPARE(changed.size(), 1);
}

void TestSuperchatListModel::unreadAndIdLookups()
{
    SuperchatListModel all(m_listed, std::nullopt);
    m_source[0].status = Status::acknowledged;
    sync();
    m_source[1].status = Status::fulfilled;
    sync();
    // Acknowledged and fulfilled both count as read, which leaves c in row 2 as the first unread.
    // The model was not told of either change, so the answer depends on the statuses as they now
    // stand in the list.
    QCOMPARE(all.firstUnreadRow(), 2);
    QCOMPARE(all.rowOfId(QStringLiteral("d")), 3);
    QCOMPARE(all.rowOfId(QStringLiteral("zz")), -1);
    // Row 2 is c, which was made without a text.
    QCOMPARE(all.data(all.index(2), SuperchatListModel::HasMessageRole).toBool(), false);
}

void TestSuperchatListModel::unreadCountFollowsEveryChange()
{
    SuperchatListModel all(m_listed, std::nullopt);
    SuperchatListModel rumble(m_listed, Platform::rumble);
    QCOMPARE(all.unreadCount(), 4);
    QCOMPARE(rumble.unreadCount(), 1);

    // A toggle in another tab's rows leaves this tab's count alone; toggling back restores it.
    m_source[0].status = Status::acknowledged;
    sync();
    all.sourceStatusChanged(0, true);
    // Both tabs get the same notice with the same list index, and each has to find out whether the
    // message is one of its own. Index 0 is a YouTube message, so the Rumble count stays at 1.
    rumble.sourceStatusChanged(0, true);
    QCOMPARE(all.unreadCount(), 3);
    QCOMPARE(rumble.unreadCount(), 1);
    m_source[0].status = Status::newMsg;
    sync();
    all.sourceStatusChanged(0, false);
    QCOMPARE(all.unreadCount(), 4);

    // A read message arriving does not count; an unread one does.
    Superchat read = makeChat(u"e"_s, Platform::rumble, u"rb1"_s, u"erin"_s);
    read.status = Status::acknowledged;
    m_source.append(read);
    sync();
    all.sourceAppended();
    rumble.sourceAppended();
    QCOMPARE(all.unreadCount(), 4);
    m_source.append(makeChat(u"f"_s, Platform::rumble, u"rb1"_s, u"fay"_s));
    sync();
    all.sourceAppended();
    rumble.sourceAppended();
    // Both arrivals are Rumble messages, but e came in already read, so f alone raises the counts
    // from 4 to 5 and from 1 to 2.
    QCOMPARE(all.unreadCount(), 5);
    QCOMPARE(rumble.unreadCount(), 2);

    // Many changed at once, and a filter that hides rows.
    for (Superchat &chat : m_source) {
        if (chat.platform == Platform::rumble)
            chat.status = Status::acknowledged;
    }
    sync();
    // This call names no index, so the counts have to be taken anew. b, e and f are now read,
    // leaving a, c and d in the All tab and none in the Rumble tab.
    all.statusesChanged();
    rumble.statusesChanged();
    QCOMPARE(all.unreadCount(), 3);
    QCOMPARE(rumble.unreadCount(), 0);
    // c is unread too but does not contain "bob": messages hidden by the filter are left out of
    // the count.
    all.setFilter(std::nullopt, u"bob"_s);
    QCOMPARE(all.unreadCount(), 2); // a and d; b is read
}

void TestSuperchatListModel::newRowsCountOnlyWhileNotFollowing()
{
    SuperchatListModel all(m_listed, std::nullopt);
    QSignalSpy toEnd(&all, &SuperchatListModel::scrollToEndRequested);
    // A new model follows the end until it is told otherwise.
    QVERIFY(all.following());

    m_source.append(makeChat(u"e"_s, Platform::youtube, u"yt1"_s, u"erin"_s));
    sync();
    all.sourceAppended();
    // While following, an arrival asks the view to scroll instead of being counted, so there is no
    // first new row and the lookup gives -1.
    QCOMPARE(toEnd.size(), 1);
    QCOMPARE(all.newCount(), 0);
    QCOMPARE(all.takeFirstNewRow(), -1);

    all.setFollowing(false);
    for (const QString &id : { u"f"_s, u"g"_s, u"h"_s }) {
        m_source.append(makeChat(id, Platform::youtube, u"yt1"_s, id));
        sync();
        all.sourceAppended();
    }
    // Still the one request from e: f, g and h arrived while not following and were counted
    // instead.
    QCOMPARE(toEnd.size(), 1);
    QCOMPARE(all.newCount(), 3);
    // The first new row read elsewhere: the jump goes to the first one still unread.
    m_source[5].status = Status::acknowledged;
    sync();
    all.sourceStatusChanged(5, true);
    // f, g and h are rows 5, 6 and 7. f has been read, so the result is g in row 6. Taking the row
    // also sets the count back to 0, so a second call would not give the same answer.
    QCOMPARE(all.takeFirstNewRow(), 6);
    QCOMPARE(all.newCount(), 0);

    // Scrolling back to the end forgets the count as well.
    m_source.append(makeChat(u"i"_s, Platform::youtube, u"yt1"_s, u"ivy"_s));
    sync();
    all.sourceAppended();
    QCOMPARE(all.newCount(), 1);
    all.setFollowing(true);
    QCOMPARE(all.newCount(), 0);
}

void TestSuperchatListModel::mergedMessagesJoinAsInsertions_data()
{
    QTest::addColumn<int>("platform"); // -1 for the All tab
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("insertions");

    // The new messages end up at 1, 2 and 7. Neighbours share one insertion, so 1 and 2 form the
    // first run and 7 the second.
    QTest::newRow("all: two runs") << -1 << QString()
                                   << QStringList { u"a"_s, u"n1"_s, u"n2"_s, u"b"_s, u"c"_s, u"d"_s, u"x"_s,
                                          u"n3"_s }
                                   << 2;
    // Of the merged messages only n2 contains "bob". x contains it as well, but is a Rumble
    // message.
    QTest::newRow("search: the matching one")
        << int(Platform::youtube) << u"bob"_s << QStringList { u"a"_s, u"n2"_s, u"d"_s } << 1;
    QTest::newRow("another platform: nothing to tell")
        << int(Platform::rumble) << QString() << QStringList { u"b"_s, u"x"_s } << 0;
}

void TestSuperchatListModel::mergedMessagesJoinAsInsertions()
{
    QFETCH(int, platform);
    QFETCH(QString, query);
    QFETCH(QStringList, expected);
    QFETCH(int, insertions);

    SuperchatListModel model(m_listed, platform < 0 ? std::nullopt : std::optional(Platform(platform)));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setFilter(std::nullopt, query);
    // One message arrived while the view was scrolled up: it stays the first new row wherever it moves.
    model.setFollowing(false);
    m_source.append(makeChat(u"x"_s, Platform::rumble, u"rb1"_s, u"bob x"_s));
    sync();
    model.sourceAppended();
    // Created after x was appended, so only the insertions caused by the merge are counted.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Each position counts the messages inserted before it, so the indices passed on below are
    // places in the finished list. n3 is appended to seven messages and therefore sits at 7.
    m_source.insert(1, makeChat(u"n1"_s, Platform::youtube, u"yt1"_s, u"nina"_s));
    sync();
    m_source.insert(2, makeChat(u"n2"_s, Platform::youtube, u"yt1"_s, u"ned"_s, 5.0, u"USD"_s, u"bob!"_s));
    sync();
    m_source.append(makeChat(u"n3"_s, Platform::youtube, u"yt1"_s, u"nora"_s));
    sync();
    model.sourceInserted({ 1, 2, 7 }); // a n1 n2 b c d x n3
    QCOMPARE(ids(model), expected);
    QCOMPARE(inserted.size(), insertions);
    QCOMPARE(reset.size(), 0);
    // The same as a tab made afresh over the merged messages.
    SuperchatListModel fresh(m_listed, platform < 0 ? std::nullopt : std::optional(Platform(platform)));
    fresh.setFilter(std::nullopt, query);
    QCOMPARE(model.unreadCount(), fresh.unreadCount());
    QCOMPARE(model.count(), fresh.count());
    // The YouTube row never shows x, so it has nothing to look up. In the All tab x moves from row
    // 4 to row 6; n1 and n2 are unread and now stand above it, but must not take its place as the
    // first new row.
    if (expected.contains(u"x"_s))
        QCOMPARE(model.idAt(model.takeFirstNewRow()), u"x"_s);
}

void TestSuperchatListModel::mergedMessagesInManyPlacesResetOnce()
{
    QList<Superchat> source;
    for (int i = 0; i < 40; ++i)
        source.append(makeChat(u"old%1"_s.arg(i), Platform::youtube, u"yt1"_s, u"ann"_s));
    ListedSuperchats listed;
    TestSupport::assign(listed, source);
    SuperchatListModel all(listed, std::nullopt);
    QAbstractItemModelTester tester(&all, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&all, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&all, &QAbstractItemModel::modelReset);

    // A new message after every listed one.
    QList<qsizetype> insertedAt;
    for (int i = 0; i < 40; ++i) {
        // The i messages inserted earlier have pushed old i down to 2 * i, so 2 * i + 1 is the
        // place right behind it: 1 for i = 0, 7 for i = 3. The indices rise and stay valid in the
        // finished list.
        source.insert(2 * i + 1, makeChat(u"new%1"_s.arg(i), Platform::youtube, u"yt2"_s, u"bo"_s));
        insertedAt.append(2 * i + 1);
    }
    TestSupport::assign(listed, source);
    all.sourceInserted(insertedAt);
    // No two new messages are neighbours, so this would take 40 separate insertions. The model is
    // expected to give up on them and reset once.
    QCOMPARE(inserted.size(), 0);
    QCOMPARE(reset.size(), 1);
    QCOMPARE(ids(all), ids(source));
    QCOMPARE(all.unreadCount(), 80);
}

// Runs with a QCoreApplication, so no display is needed. The include below brings in the moc
// output, which a Q_OBJECT class declared in a source file requires.
QTEST_GUILESS_MAIN(TestSuperchatListModel)
#include "tst_superchatlistmodel.moc"
