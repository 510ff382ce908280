/*
 * Checks a list of chat messages that stores its records in compact form and must still give each
 * one back whole. The tests append or merge messages, then read them through single-field readers,
 * as full records and by id, and expect the answers to agree. They also watch the number of stored
 * texts, to see that equal texts are shared and that unused ones disappear with their stream. The
 * whole run uses Berlin as local time, set before the first test and restored after the last,
 * because times are read back as local time.
 */
#include "ListedSuperchats.h"

#include "SampleMessages.h"

#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using TestSupport::ids;
using TestSupport::makeChat;

namespace {

// 2023-03-26 01:00 UTC: Berlin's clocks go forward; 2023-10-29 01:00 UTC: they go back.
constexpr qint64 Spring = 1'679'792'400'000;
constexpr qint64 Autumn = 1'698'541'200'000;

// A message with every field set, the optional ones included.
Superchat fullMessage()
{
    // The extra 1234 ms keep the time off a whole second, so a store that dropped the milliseconds
    // would fail.
    Superchat chat = makeChat(u"full"_s, Platform::rumble, u"stream1"_s, u"Ada"_s, 12.5, u"EUR"_s, u"hi"_s,
        QDateTime::fromMSecsSinceEpoch(Spring + 1234, QTimeZone::utc()), Status::fulfilled);
    chat.type = MessageType::sticker;
    chat.amountRaw = u"€12.50"_s;
    chat.stickerUrl = u"https://example.com/s.png"_s;
    chat.primaryColor = u"rgba(1,2,3,1.00)"_s;
    chat.timestampLabel = u"3:04 AM"_s;
    chat.fulfilledAt = QDateTime::fromMSecsSinceEpoch(Autumn + 1, QTimeZone::utc());
    chat.notes = u"thank on air"_s;
    return chat;
}

// The messages as a load hands them over.
CompactSuperchats compact(const QList<Superchat> &messages)
{
    CompactSuperchats loaded;
    for (const Superchat &message : messages)
        loaded.append(message);
    return loaded;
}

} // namespace

class TestListedSuperchats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void recordsComeBackWhole_data();
    void recordsComeBackWhole();
    void repeatedTextsAreHeldOnce();
    void unusedTextsGoWithTheirStream();
    void timesReadAsLocalWallClock();
    void mergeKeepsArrivalOrder_data();
    void mergeKeepsArrivalOrder();
    void idsAreFoundWhereverTheyMove();

private:
    // Value of TZ before the tests changed it, null if it was not set.
    QByteArray m_savedZone;
};

void TestListedSuperchats::initTestCase()
{
    // A local zone with daylight saving, so that the times rebuilt in local time are checked outside UTC.
    m_savedZone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Without time zone data for Berlin the expected values could not be worked out, so the run
    // stops here.
    QVERIFY(QTimeZone("Europe/Berlin").isValid());
}

void TestListedSuperchats::cleanupTestCase()
{
    // A TZ that was not set is removed again, since setting it to an empty text would not be the
    // same state.
    if (m_savedZone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", m_savedZone);
}

void TestListedSuperchats::recordsComeBackWhole_data()
{
    QTest::addColumn<Superchat>("message");

    const Superchat full = fullMessage();
    QTest::newRow("every field set") << full;
    Superchat none = full;
    none.message.reset();
    none.stickerUrl.reset();
    none.primaryColor.reset();
    none.fulfilledAt.reset();
    none.notes.reset();
    QTest::newRow("no optional field") << none;
    // Present but empty texts must not come back as absent ones, which the row above covers.
    Superchat empty = full;
    empty.message = QString(u""_s);
    empty.stickerUrl = u""_s;
    empty.notes = u""_s;
    empty.author.clear();
    QTest::newRow("optional texts present but empty") << empty;
    Superchat offset = full;
    // 5 * 3600 + 1800 seconds is an offset of +05:30, which is not a whole hour and differs from
    // the local zone.
    offset.receivedAt = QDateTime::fromMSecsSinceEpoch(Autumn - 1, QTimeZone(5 * 3600 + 1800));
    offset.fulfilledAt = QDateTime::fromMSecsSinceEpoch(Spring, QTimeZone("America/St_Johns"));
    QTest::newRow("times in other zones") << offset;
    Superchat local = full;
    // A negative count that is one millisecond past a whole day, so rounding towards zero would
    // show up.
    local.receivedAt = QDateTime::fromMSecsSinceEpoch(-86'400'001);
    QTest::newRow("local time before 1970") << local;
    Superchat noTime = full;
    noTime.receivedAt = QDateTime();
    QTest::newRow("no time of receipt") << noTime;
}

void TestListedSuperchats::recordsComeBackWhole()
{
    QFETCH(Superchat, message);

    ListedSuperchats listed;
    // A different message goes first, so the one under test sits at index 1 and a reader that
    // ignored its index would fail.
    listed.append(makeChat(u"other"_s, Platform::youtube, u"stream2"_s, u"Bo"_s));
    listed.append(message);
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed.superchat(1), message);
    QCOMPARE(listed.superchats().at(1), message);
    // The readers the views use agree with the record.
    QCOMPARE(listed.id(1), message.id);
    QCOMPARE(listed.platform(1), message.platform);
    QCOMPARE(listed.streamId(1), message.streamId);
    QCOMPARE(listed.author(1), message.author);
    QCOMPARE(listed.currency(1), message.currency);
    QCOMPARE(listed.amountValue(1), message.amountValue);
    QCOMPARE(listed.message(1), message.message);
    QCOMPARE(listed.hasMessage(1), message.message.has_value());
    QCOMPARE(listed.stickerUrl(1), message.stickerUrl);
    QCOMPARE(listed.primaryColor(1), message.primaryColor);
    QCOMPARE(listed.notes(1), message.notes);
    QCOMPARE(listed.status(1), message.status);
    QCOMPARE(listed.receivedAt(1).isValid(), message.receivedAt.isValid());
    // An invalid time has no milliseconds to compare. For it, only the lack of validity is
    // checked.
    if (message.receivedAt.isValid())
        QCOMPARE(listed.receivedAtMs(1), message.receivedAt.toMSecsSinceEpoch());
    // QDateTime compares by instant, so the value may come back in another zone than it was given
    // in.
    QCOMPARE(listed.fulfilledAt(1), message.fulfilledAt);

    // Changing the status in place must leave the other fields of the record as they were.
    listed.setStatus(1, Status::newMsg);
    message.status = Status::newMsg;
    QCOMPARE(listed.superchat(1), message);
}

void TestListedSuperchats::repeatedTextsAreHeldOnce()
{
    ListedSuperchats listed;
    // Equal texts in separate buffers, as two chat messages bring them.
    listed.append(makeChat(u"a"_s, Platform::youtube, u"s"_s, QString(u"ann"_s)));
    const qsizetype texts = listed.textCount();
    // The author is joined at run time, giving an equal text in its own buffer. The id "b" is new
    // yet the count must stay the same, so ids are not part of it.
    listed.append(makeChat(u"b"_s, Platform::youtube, u"s"_s, u"an"_s + u"n"_s));
    QCOMPARE(listed.textCount(), texts);
    // Equal addresses prove that both rows share one buffer, which comparing the texts alone would
    // not show.
    QCOMPARE(static_cast<const void *>(listed.author(0).constData()),
        static_cast<const void *>(listed.author(1).constData()));

    listed.append(makeChat(u"c"_s, Platform::youtube, u"s"_s, u"bo"_s));
    // Only the author is new here, so the count rises by exactly one.
    QCOMPARE(listed.textCount(), texts + 1);
    QCOMPARE(listed.author(2), u"bo"_s);
    QCOMPARE(listed.countByStream(), (QHash<QString, qsizetype> { { u"s"_s, 3 } }));
}

void TestListedSuperchats::unusedTextsGoWithTheirStream()
{
    ListedSuperchats listed;
    QList<Superchat> kept;
    // Messages 0, 2 and 4 go to one stream, 1, 3 and 5 to the other. The two share no author or
    // currency, and only the odd ones have notes, so the texts that must vanish can be counted.
    for (int i = 0; i < 6; ++i) {
        Superchat chat = makeChat(u"m%1"_s.arg(i), Platform::youtube, i % 2 ? u"odd"_s : u"even"_s,
            u"author %1"_s.arg(i), 5.0, i % 2 ? u"USD"_s : u"EUR"_s);
        if (i % 2)
            chat.notes = u"note %1"_s.arg(i);
        listed.append(chat);
        if (i % 2)
            kept.append(chat);
    }
    const qsizetype before = listed.textCount();

    QCOMPARE(listed.removeStream(u"even"_s), 3);
    // Removing an unknown stream reports zero and must change nothing.
    QCOMPARE(listed.removeStream(u"never listed"_s), 0);
    // The even stream's id, its three authors, its currency and its amount text are gone.
    QCOMPARE(listed.textCount(), before - 6);
    QCOMPARE(listed.superchats(), kept);

    // Texts held before and after the table was rebuilt are still shared.
    const Superchat again = makeChat(u"m7"_s, Platform::youtube, u"odd"_s, u"author 1"_s);
    listed.append(again);
    kept.append(again);
    QCOMPARE(listed.textCount(), before - 6);
    QCOMPARE(listed.superchats(), kept);
    QCOMPARE(listed.countByStream(), (QHash<QString, qsizetype> { { u"odd"_s, 4 } }));

    listed.clear();
    QCOMPARE(listed.size(), 0);
    QCOMPARE(listed.textCount(), 0);
    // The list must be usable again after clear(), with no leftovers from the emptied table.
    listed.append(again);
    QCOMPARE(listed.superchat(0), again);
}

void TestListedSuperchats::timesReadAsLocalWallClock()
{
    // Times on both sides of the zone's changes: one by one and all at once they read as Berlin's clock.
    const QTimeZone berlin("Europe/Berlin");
    ListedSuperchats listed;
    QList<qint64> times;
    for (const qint64 change : { Spring, Autumn }) {
        // One hour and one millisecond either side of each change, and the change itself, which
        // makes ten times in all.
        for (const qint64 delta : { -3'600'000LL, -1LL, 0LL, 1LL, 3'600'000LL })
            times.append(change + delta);
    }
    for (const qint64 ms : std::as_const(times)) {
        listed.append(makeChat(QString::number(ms), Platform::youtube, u"s"_s, u"a"_s, 1.0, u"USD"_s,
            std::nullopt, QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())));
    }
    const QList<Superchat> all = listed.superchats();
    for (qsizetype i = 0; i < times.size(); ++i) {
        const QDateTime expected = QDateTime::fromMSecsSinceEpoch(times[i], berlin);
        // The single reader and the bulk read are both checked, so they cannot drift apart.
        for (const QDateTime &read : { listed.receivedAt(i), all[i].receivedAt }) {
            QCOMPARE(read.toMSecsSinceEpoch(), times[i]);
            QCOMPARE(read.date(), expected.date());
            QCOMPARE(read.time(), expected.time());
            // The offset tells repeated hours apart. One hour before the autumn change and the
            // change itself both read 02:00 in Berlin, the first at +2 h and the second at +1 h.
            QCOMPARE(read.offsetFromUtc(), expected.offsetFromUtc());
        }
    }
}

void TestListedSuperchats::mergeKeepsArrivalOrder_data()
{
    QTest::addColumn<QList<int>>("listed"); // seconds of the listed messages, l0, l1, …
    QTest::addColumn<QList<int>>(
        "added"); // seconds of the merged ones, n0, n1, …, as the database gives them
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QList<qsizetype>>("insertedAt"); // empty: the whole list was sorted again

    // Newest first has to be turned round, but n1 and n2, both at 20 s, keep the order they were
    // given in.
    QTest::newRow("into an empty list, newest first")
        << QList<int> {} << QList<int> { 30, 20, 20, 10 }
        << QStringList { u"n3"_s, u"n1"_s, u"n2"_s, u"n0"_s } << QList<qsizetype> { 0, 1, 2, 3 };
    // Positions refer to the merged list. n2 at 15 s lands at 1, n1 at 20 s goes behind the equal
    // l1 to 3, and n0 at 50 s goes to the end at 5.
    QTest::newRow("between and after, listed first on equal times")
        << QList<int> { 10, 20, 40 } << QList<int> { 50, 20, 15 }
        << QStringList { u"l0"_s, u"n2"_s, u"l1"_s, u"n1"_s, u"l2"_s, u"n0"_s }
        << QList<qsizetype> { 1, 3, 5 };
    QTest::newRow("in no order: sorted stably")
        << QList<int> { 10 } << QList<int> { 20, 5, 30, 5 }
        << QStringList { u"n1"_s, u"n3"_s, u"l0"_s, u"n0"_s, u"n2"_s } << QList<qsizetype> { 0, 1, 3, 4 };
    // The listed messages are not in time order themselves, so there are no insertion positions to
    // report.
    QTest::newRow("list out of order: all sorted again")
        << QList<int> { 30, 10 } << QList<int> { 20 } << QStringList { u"l1"_s, u"n0"_s, u"l0"_s }
        << QList<qsizetype> {};
}

void TestListedSuperchats::mergeKeepsArrivalOrder()
{
    QFETCH(QList<int>, listed);
    QFETCH(QList<int>, added);
    QFETCH(QStringList, expected);
    QFETCH(QList<qsizetype>, insertedAt);

    const QDateTime t0 = QDateTime::currentDateTime();
    ListedSuperchats list;
    for (qsizetype i = 0; i < listed.size(); ++i)
        list.append(makeChat(u"l%1"_s.arg(i), Platform::youtube, u"a"_s, u"ann"_s, 5.0, u"USD"_s,
            std::nullopt, t0.addSecs(listed[i])));
    QList<Superchat> stored;
    for (qsizetype i = 0; i < added.size(); ++i)
        stored.append(makeChat(u"n%1"_s.arg(i), Platform::youtube, u"b"_s, u"bo"_s, 5.0, u"USD"_s,
            std::nullopt, t0.addSecs(added[i])));

    const std::optional<QList<qsizetype>> at = list.merge(compact(stored));
    QCOMPARE(ids(list), expected);
    // merge() returns no value when it sorted everything again, which the rows write as an empty
    // list of positions.
    QCOMPARE(at.has_value(), !insertedAt.isEmpty());
    if (at)
        QCOMPARE(*at, insertedAt);
    // The merged records are whole.
    for (qsizetype i = 0; i < list.size(); ++i) {
        // The number in an id is the index in the stored list, so "n2" is compared with stored[2]
        // wherever it ended up.
        if (list.id(i).startsWith(u'n'))
            QCOMPARE(list.superchat(i), stored[list.id(i).mid(1).toInt()]);
    }
}

void TestListedSuperchats::idsAreFoundWhereverTheyMove()
{
    const QDateTime t0 = QDateTime::currentDateTime();
    ListedSuperchats list;
    // More messages than the index starts with slots for, so that it grows while they arrive.
    for (int i = 0; i < 40; ++i)
        list.append(makeChat(u"a%1"_s.arg(i), Platform::youtube, u"a"_s, u"ann"_s, 5.0, u"USD"_s,
            std::nullopt, t0.addSecs(2 * i)));
    QList<Superchat> stored;
    for (int i = 39; i >= 0; --i)
        stored.append(makeChat(u"b%1"_s.arg(i), Platform::rumble, u"b"_s, u"bo"_s, 5.0, u"USD"_s,
            std::nullopt, t0.addSecs(2 * i + 1)));
    // Listed already, and twice in the same load: each id joins once.
    stored.append(makeChat(u"a3"_s, Platform::youtube, u"a"_s, u"ann"_s));
    // Same id as an earlier entry of this load but with another author and amount, so it shows
    // which of the two was kept.
    stored.append(makeChat(u"b7"_s, Platform::rumble, u"b"_s, u"other"_s, 1.0));
    // 42 messages are handed over and 40 join, since a3 is already listed and the second b7
    // repeats the first.
    QCOMPARE(list.merge(compact(stored))->size(), 40);
    QCOMPARE(list.size(), 80);
    // The texts of messages that did not join were not taken into the table.
    ListedSuperchats joined;
    for (qsizetype i = 0; i < list.size(); ++i)
        joined.append(list.superchat(i));
    QCOMPARE(list.textCount(), joined.textCount());
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(list.indexOf(list.id(i)), i);
    // The first of two equal ids in a load wins, so the author is "bo".
    QCOMPARE(list.author(list.indexOf(u"b7"_s)), u"bo"_s);
    QVERIFY(!list.contains(u"c1"_s));

    list.removeStream(u"a"_s);
    QCOMPARE(list.size(), 40);
    QVERIFY(!list.contains(u"a3"_s));
    // With the other stream gone, the rest close up in time order, so b0 to b39 must be found at 0
    // to 39.
    for (qsizetype i = 0; i < list.size(); ++i)
        QCOMPARE(list.indexOf(u"b%1"_s.arg(i)), i);
    list.clear();
    // Clearing must empty the id index as well, or the same id could not be listed afresh at
    // position 0 below.
    QVERIFY(!list.contains(u"b1"_s));
    list.append(makeChat(u"b1"_s, Platform::rumble, u"b"_s, u"bo"_s));
    QCOMPARE(list.indexOf(u"b1"_s), 0);
}

// These tests draw nothing, so they run on a core application without a GUI.
QTEST_GUILESS_MAIN(TestListedSuperchats)
#include "tst_listedsuperchats.moc"
