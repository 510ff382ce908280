/*
 * Checks the Rumble chat client from its smallest pieces up to whole connections. The first tests
 * feed bytes, cookies, page text and event JSON straight to the splitter, the readers, the
 * extractors and the event handler, without a network. The later ones run RumbleChatService
 * against a PlatformSimulator: fastOptions points the origins at it and shortens the waits,
 * makeService ties the callbacks to a Recorder, and the test then reads the recorder, the
 * simulator's requests and the captured log. Simulator and recorder are declared before the
 * service so that they outlive it. Results are polled for with a time limit; fixed waits serve to
 * show that nothing more happens.
 */
#include "EventStreamReader.h"
#include "FaultSpec.h"
#include "PlatformSimulator.h"
#include "RumbleChatService.h"
#include "RumbleCookies.h"
#include "RumbleEventContent.h"
#include "RumbleEventHandler.h"
#include "RumblePage.h"
#include "RumbleSim.h"

#include "LogCapture.h"
#include "SampleMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

namespace {

// Everything a client reports, in order.
struct Recorder
{
    QList<Superchat> superchats;
    QList<ChatStatus> statuses;
    // Counted apart from the values, because title and author keep only the latest report and
    // could not show a second call.
    int metaCalls = 0;
    std::optional<QString> title;
    std::optional<QString> author;
    QList<int> viewerCounts;

    // Sum over the four kinds of callback. Taken once after stop and again after a wait, an
    // unchanged sum shows that no callback of any kind came in between.
    int callbacks() const { return superchats.size() + statuses.size() + metaCalls + viewerCounts.size(); }
    // Exact match on the whole note; a status without a note never matches.
    bool sawNote(const QString &note) const
    {
        return std::any_of(
            statuses.cbegin(), statuses.cend(), [&](const ChatStatus &s) { return s.note == note; });
    }
    bool sawNoteStartingWith(const QString &prefix) const
    {
        return std::any_of(statuses.cbegin(), statuses.cend(),
            [&](const ChatStatus &s) { return s.note && s.note->startsWith(prefix); });
    }
    // A connected status reported after the first status with the given note.
    bool connectedAfterNote(const QString &prefix) const
    {
        // Latches at the first status with the note, so a connected status from before the
        // interruption does not count as having come back.
        bool seen = false;
        for (const ChatStatus &status : statuses) {
            if (status.note && status.note->startsWith(prefix))
                seen = true;
            else if (seen && status.connection == ChatConnection::connected)
                return true;
        }
        return false;
    }
    QStringList ids() const { return TestSupport::ids(superchats); }
    // Order and repeats are lost here. Equality with the served ids therefore shows only that
    // nothing is missing or extra; tests that care about repeats compare the size of ids() as
    // well.
    QSet<QString> idSet() const
    {
        const QStringList list = ids();
        return QSet<QString>(list.cbegin(), list.cend());
    }
    // Index of the first status with the connection (or whose note starts with the prefix); -1 when none.
    qsizetype firstIndex(ChatConnection connection) const
    {
        for (qsizetype index = 0; index < statuses.size(); ++index) {
            if (statuses.at(index).connection == connection)
                return index;
        }
        return -1;
    }
    // The result is a position in the order of reporting, so two such indexes can be compared to
    // show which came first. Mind the -1: it is smaller than any real position.
    qsizetype firstIndexOfNote(const QString &prefix) const
    {
        for (qsizetype index = 0; index < statuses.size(); ++index) {
            if (statuses.at(index).note && statuses.at(index).note->startsWith(prefix))
                return index;
        }
        return -1;
    }
    // Takes the statuses that are connecting and carry a note; the plain connecting status
    // reported at the start has none and is left out.
    QStringList retryNotes() const
    {
        QStringList notes;
        for (const ChatStatus &status : statuses) {
            if (status.connection == ChatConnection::connecting && status.note)
                notes.append(*status.note);
        }
        return notes;
    }
};

// Options for a service that talks only to the given origin. Heartbeat and viewer count are set to
// an hour, which leaves just the first viewer count within a test; a test about these timers
// shortens them itself.
RumbleChatOptions fastOptions(const QString &origin)
{
    RumbleChatOptions options;
    options.reconnectDelay = 20ms;
    options.heartbeatInterval = 1h;
    options.viewerCountInterval = 1h;
    options.viewerRequestTimeout = 5s;
    // Without jitter the waits are 20, 40, 80 and then 80 ms again, so several retries fit well
    // inside the time limits used below.
    options.startRetry = { .initialDelay = 20ms, .maxDelay = 80ms };
    // 4194304 bytes, the number that the never-ending line's status note and log line must name.
    options.maxSkippedLineBytes = 4 * 1024 * 1024;
    options.config.rumbleOrigin = origin;
    options.config.rumbleChatOrigin = origin;
    options.config.rumbleWatchingNowOrigin = origin;
    // Lets a pasted address of the real site be served from the origin above instead of from its
    // own host.
    options.config.rumbleOriginOverridden = true;
    return options;
}

// Parses a fault such as "rumble.page:status=503x1" and hands it to the simulator. A spec that
// does not parse fails the test, but the macro returns only from this helper, so the calling test
// still runs on.
void addFault(PlatformSimulator &simulator, const QString &spec)
{
    QString error;
    const std::optional<FaultSpec> fault = FaultSpec::parse(spec, &error);
    QVERIFY2(fault, qPrintable(error));
    simulator.faults().add(*fault);
}

// Stands between the failure's reason and the wait in a retry note, as in "HTTP 503 loading
// /vabc123-x.html · retrying in 1s".
const QString RetryingIn = QStringLiteral(" \u00B7 retrying in ");

// The ids of the rants the simulator served.
QSet<QString> servedIds(PlatformSimulator &simulator)
{
    // A set, since the simulator may send the same rant on more than one connection.
    QSet<QString> ids;
    for (const ServedMessage &message : simulator.servedLog().messages())
        ids.insert(message.id);
    return ids;
}

// The callbacks hold the recorder by reference, so it must outlive the service. The stream id is
// always "vabc123", whatever page address is given.
std::unique_ptr<RumbleChatService> makeService(
    const QString &pageUrl, Recorder &recorder, RumbleChatOptions options)
{
    return std::make_unique<RumbleChatService>(
        pageUrl, QStringLiteral("vabc123"),
        [&recorder](const Superchat &chat) { recorder.superchats.append(chat); },
        [&recorder](const ChatStatus &status) { recorder.statuses.append(status); },
        [&recorder](const std::optional<QString> &title, const std::optional<QString> &author) {
            // Each report overwrites title and author, even with nothing, so the recorder shows
            // what the last call said.
            ++recorder.metaCalls;
            recorder.title = title;
            recorder.author = author;
        },
        [&recorder](int count) { recorder.viewerCounts.append(count); }, std::move(options));
}

QString describe(const Superchat &chat)
{
    return QStringList { chat.id, chat.author, chat.amountRaw, QString::number(chat.amountValue),
        chat.currency, chat.message.value_or(QStringLiteral("<none>")),
        chat.primaryColor.value_or(QStringLiteral("<none>")) }
        .join(QLatin1Char('|'));
}

// The compact form has no line breaks, so the result can follow "data: " as a single line of an
// event stream.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An init event with one user, id "7" named Ann, and the levels in exactly the order given, which
// matters because the color is chosen by list order. rant() uses user "7" by default, so its rants
// find the name Ann once such an event has been read.
QJsonObject levelsInit(const QList<std::pair<double, QString>> &levels, const QJsonArray &messages = {})
{
    QJsonArray list;
    for (const auto &[price, color] : levels)
        list.append(QJsonObject {
            { u"price_dollars"_s, price }, { u"colors"_s, QJsonObject { { u"main"_s, color } } } });
    return QJsonObject { { u"type"_s, u"init"_s },
        { u"data"_s,
            QJsonObject {
                { u"users"_s,
                    QJsonArray { QJsonObject { { u"id"_s, u"7"_s }, { u"username"_s, u"Ann"_s } } } },
                { u"config"_s, QJsonObject { { u"rants"_s, QJsonObject { { u"levels"_s, list } } } } },
                { u"messages"_s, messages } } } };
}

// Carries neither users nor levels: names and colors for its rants can only come from an earlier
// event.
QJsonObject messagesEvent(const QJsonArray &messages)
{
    return QJsonObject { { u"type"_s, u"messages"_s },
        { u"data"_s, QJsonObject { { u"messages"_s, messages } } } };
}

// Cents, text and user id are taken as JSON values, so a test can pass a number, a null or a text
// of the wrong kind. The time is padded with blanks, and the log lines expected below show it
// trimmed.
QJsonObject rant(const QString &id, const QJsonValue &cents, const QJsonValue &text = u"thanks"_s,
    const QJsonValue &userId = u"7"_s)
{
    return QJsonObject { { u"id"_s, id }, { u"user_id"_s, userId }, { u"text"_s, text },
        { u"type"_s, u"rant"_s }, { u"time"_s, u" 18:01 "_s },
        { u"rant"_s, QJsonObject { { u"price_cents"_s, cents } } } };
}

// In rising order, so the last level that a price reaches is also the dearest: $5.00 reaches 1, 2
// and 5 and gets #orange.
const QList<std::pair<double, QString>> StandardLevels
    = { { 1, u"#blue"_s }, { 2, u"#green"_s }, { 5, u"#orange"_s }, { 10, u"#yellow"_s } };

// Present text is put in quotation marks, so a text consisting of "-" or "?" cannot be mistaken
// for the marks used for absent and for another JSON type.
QString describe(const TextMember &member)
{
    switch (member.kind) {
    case TextMember::Kind::absent:
        return QStringLiteral("-");
    case TextMember::Kind::text:
        return QLatin1Char('"') + member.text + QLatin1Char('"');
    case TextMember::Kind::other:
        break;
    }
    return QStringLiteral("?");
}

// A real number gets an "r" and 17 significant digits, enough to tell any two doubles apart. Two
// readers that disagree on whether a value is an integer, or in its last digit, thus give
// different text.
QString describe(const NumberMember &member)
{
    switch (member.kind) {
    case NumberMember::Kind::absent:
        return QStringLiteral("-");
    case NumberMember::Kind::number:
        return member.number.integral ? QString::number(member.number.integer)
                                      : QString::number(member.number.real, 'g', 17) + QStringLiteral("r");
    case NumberMember::Kind::other:
        break;
    }
    return QStringLiteral("?");
}

// Everything an event reading holds, as one text.
QString describe(const std::optional<RumbleEventContent::Event> &event)
{
    // An event that was read but is of no interest has a text of its own, so both readers must
    // agree on ignoring it.
    if (!event)
        return QStringLiteral("ignored");
    QStringList parts { QString::number(int(event->type)) };
    for (const RumbleEventContent::User &user : event->users)
        parts << QStringLiteral("user %1 %2 %3").arg(user.id, describe(user.username), describe(user.link));
    // The word "levels" is written even for an empty list, which keeps an empty list distinct from
    // no list at all.
    if (event->levels) {
        parts << QStringLiteral("levels");
        for (const RumbleEventContent::Level &level : *event->levels)
            parts << QStringLiteral("level %1 %2 %3")
                         .arg(describe(level.price), QString::number(level.hasColors), describe(level.main));
    }
    // Only a rant's ids are ever used, and the one-pass reader leaves another message's structured id unread.
    for (const RumbleEventContent::Message &message : event->messages)
        parts << QStringLiteral("message %1 %2 %3 %4 %5 %6")
                     .arg(QString::number(message.rant), message.rant ? message.id : QString(),
                         message.rant ? message.userId.value_or(QStringLiteral("-")) : QString(),
                         describe(message.priceCents), describe(message.text), describe(message.time));
    return parts.join(QLatin1Char('|'));
}

} // namespace

class TestRumbleChat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    // Pieces, without network.
    void lineSplitter_data();
    void lineSplitter();
    void eventReader_data();
    void eventReader();
    void cookies_data();
    void cookies();
    void fid_data();
    void fid();
    void watchingNowEndpoint_data();
    void watchingNowEndpoint();
    void titleAndAuthor_data();
    void titleAndAuthor();
    void rants_data();
    void rants();
    void badMessageIsSkippedAlone();
    void onePassReaderAgreesWithQt_data();
    void onePassReaderAgreesWithQt();

    // The client against a server on 127.0.0.1.
    void followsSimulatedStream();
    void everySpellingOfTheHostGoesToTheOrigin_data();
    void everySpellingOfTheHostGoesToTheOrigin();
    void rantRepeatedAfterReconnectReportedOnce();
    void chunkSplitsAcrossTheNetwork();
    void streamFaults_data();
    void streamFaults();
    void startFailures_data();
    void startFailures();
    void startRetriesPassingFailures_data();
    void startRetriesPassingFailures();
    void stopDuringRetryWaitSendsNothing();
    void streamHeadersTimeLimit();
    void silentStreamReconnects_data();
    void silentStreamReconnects();
    void oversizedEventIsSkipped();
    void viewerCount_data();
    void viewerCount();
    void nothingAfterStop();
    void stopFromCallbackAndBeforeStart();

private:
    // One capture serves the whole run. init clears it before each test and each row, so a line
    // logged earlier cannot satisfy a later check.
    std::unique_ptr<TestSupport::LogCapture> m_log;
};

void TestRumbleChat::initTestCase()
{
    m_log = std::make_unique<TestSupport::LogCapture>(QByteArrayList { "zellmark.rumble" });
}

void TestRumbleChat::init()
{
    m_log->clear();
}

// "lines" are the lines handed out, and "skippedAt" says how many of them came before each skipped
// one: with "ok" and "next" kept, 1 means that the skipped line stood between them.
void TestRumbleChat::lineSplitter_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<qsizetype>("maxLineBytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QList<qsizetype>>("skippedAt"); // where skipped lines stood among the lines

    const QList<qsizetype> none;

    const qsizetype big = Utf8LineSplitter::DefaultMaxLineBytes;
    QTest::newRow("line feeds") << QList<QByteArray> { "a\nb\n" } << big << QStringList { u"a"_s, u"b"_s }
                                << false << none;
    QTest::newRow("carriage returns")
        << QList<QByteArray> { "a\rb\r" } << big << QStringList { u"a"_s, u"b"_s } << false << none;
    QTest::newRow("crlf") << QList<QByteArray> { "a\r\nb\r\n" } << big << QStringList { u"a"_s, u"b"_s }
                          << false << none;
    // A carriage return ends the line at once, without waiting to see whether a line feed follows.
    // The line feed that opens the next chunk must then be taken as part of that same end, or an
    // empty line would appear after "a" and after "b".
    QTest::newRow("crlf split across chunks") << QList<QByteArray> { "a\r", "\nb\r", "\n" } << big
                                              << QStringList { u"a"_s, u"b"_s } << false << none;
    // Only a line feed directly after a carriage return joins it; a second carriage return ends
    // another, empty line.
    QTest::newRow("cr cr is an empty line")
        << QList<QByteArray> { "a\r\rb\n" } << big << QStringList { u"a"_s, u""_s, u"b"_s } << false << none;
    // The pair counts as one end in the order CR LF only; turned round, it is two.
    QTest::newRow("lf cr is two ends")
        << QList<QByteArray> { "a\n\rb\n" } << big << QStringList { u"a"_s, u""_s, u"b"_s } << false << none;
    QTest::newRow("line across chunks")
        << QList<QByteArray> { "da", "ta: x", "\n" } << big << QStringList { u"data: x"_s } << false << none;
    QTest::newRow("unfinished last line held back")
        << QList<QByteArray> { "a\nb" } << big << QStringList { u"a"_s } << false << none;
    // The two bytes of "é" arrive in different chunks, so the first must be kept until the second
    // is there instead of being judged malformed at the end of the chunk.
    QTest::newRow("utf-8 character split across chunks")
        << QList<QByteArray> { "caf\xc3", "\xa9\n" } << big << QStringList { QStringLiteral("café") } << false
        << none;
    QTest::newRow("4-byte character in three chunks")
        << QList<QByteArray> { "\xf0\x9f", "\x8d", "\xba\n" } << big << QStringList { QStringLiteral("🍺") }
        << false << none;
    // The line finished before the bad byte stays delivered; the line holding it is not handed
    // out, and the splitter fails.
    QTest::newRow("malformed byte") << QList<QByteArray> { "ok\n", "a\xff\n" } << big
                                    << QStringList { u"ok"_s } << true << none;
    // Splitting at the end of a chunk is allowed, but a line end inside a character is not, even
    // though the missing byte opens the next line.
    QTest::newRow("character cut by a line end")
        << QList<QByteArray> { "\xc3\n", "\xa9\n" } << big << QStringList {} << true << none;
    // The bound is inclusive and leaves out the line end: 8 bytes pass with a bound of 8.
    QTest::newRow("line at the bound") << QList<QByteArray> { "12345678\n" } << qsizetype(8)
                                       << QStringList { u"12345678"_s } << false << none;
    // A line over the bound is skipped, not kept; the lines after it come as usual. The stream fails only
    // when a line goes on past four times the bound (the skip bound these tests give).
    QTest::newRow("line over the bound")
        << QList<QByteArray> { "ok\n123456789\nnext\n" } << qsizetype(8) << QStringList { u"ok"_s, u"next"_s }
        << false << QList<qsizetype> { 1 };
    // Ten bytes over three chunks, already beyond the bound in the second; the rest, up to the
    // line end, belongs to the same skipped line and is not reported as a new one.
    QTest::newRow("line over the bound across chunks")
        << QList<QByteArray> { "12345", "6789", "0\nok\n" } << qsizetype(8) << QStringList { u"ok"_s }
        << false << QList<qsizetype> { 0 };
    // The line feed belongs to the carriage return that ended the skipped line, so no empty line
    // comes before "ok".
    QTest::newRow("skipped line ends with crlf across chunks")
        << QList<QByteArray> { "123456789\r", "\nok\n" } << qsizetype(8) << QStringList { u"ok"_s } << false
        << QList<qsizetype> { 0 };
    // The skipped line holds a character split between chunks. It must leave no half-read
    // character behind, or the "é" of the next line would come out wrong.
    QTest::newRow("character cut inside a skipped line")
        << QList<QByteArray> { "12345678\xc3", "\xa9x\ncaf\xc3\xa9\n" } << qsizetype(8)
        << QStringList { QStringLiteral("café") } << false << QList<qsizetype> { 0 };
    // Nine bytes are over the bound, but the line has not ended yet, so it is reported neither as
    // a line nor as skipped.
    QTest::newRow("unfinished line over the bound")
        << QList<QByteArray> { "12345", "6789" } << qsizetype(8) << QStringList {} << false << none;
    // 10 + 10 + 10 + 3 = 33 bytes without a line end, one more than the skip bound of 4 × 8 = 32,
    // so the last chunk makes the splitter fail.
    QTest::newRow("line past the skip bound")
        << QList<QByteArray> { "1234567890", "1234567890", "1234567890", "123" } << qsizetype(8)
        << QStringList {} << true << none;
}

void TestRumbleChat::lineSplitter()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(qsizetype, maxLineBytes);
    QFETCH(QStringList, lines);
    QFETCH(bool, failed);
    QFETCH(QList<qsizetype>, skippedAt);

    // The second bound is how far a line that is being skipped may go on before the stream counts
    // as failed.
    Utf8LineSplitter splitter(maxLineBytes, maxLineBytes * 4);
    QStringList out;
    QList<qsizetype> skipped;
    bool ok = true;
    // feed stands before && so that it runs for every chunk, also after one has failed; once
    // false, ok stays false.
    for (const QByteArray &chunk : chunks)
        ok = splitter.feed(chunk, out, &skipped) && ok;
    QCOMPARE(out, lines);
    QCOMPARE(skipped, skippedAt);
    // The failure has to show in three ways that agree: the result of feed, hasFailed and a text
    // in error.
    QCOMPARE(!ok, failed);
    QCOMPARE(splitter.hasFailed(), failed);
    QCOMPARE(splitter.error().isEmpty(), !failed);
}

// An event is the data of its lines up to a blank line. "skipped" counts whole events that were
// dropped for their size, which is not a failure of the stream.
void TestRumbleChat::eventReader_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<qsizetype>("maxBytes");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("skipped");

    const qsizetype big = EventStreamReader::DefaultMaxEventBytes;
    // The pieces are put together with nothing between them, so {"a": and 1} become {"a":1}.
    QTest::newRow("data lines joined without separator")
        << QList<QByteArray> { "data: {\"a\":\ndata: 1}\n\n" } << big << QStringList { u"{\"a\":1}"_s }
        << false << 0;
    QTest::newRow("leading white space of the value removed")
        << QList<QByteArray> { "data:   x y\n\n" } << big << QStringList { u"x y"_s } << false << 0;
    // The two events before the last data line hold no data and are not handed out; the bare line
    // in the third adds nothing to its "x".
    QTest::newRow("bare data line adds nothing")
        << QList<QByteArray> { "data:\n\ndata:\ndata:x\n\n" } << big << QStringList { u"x"_s } << false << 0;
    QTest::newRow("other fields and comments ignored")
        << QList<QByteArray> { "event: init\nid: 4\n: keep-alive\nretry: 10\ndata: x\n\n" } << big
        << QStringList { u"x"_s } << false << 0;
    QTest::newRow("two events") << QList<QByteArray> { "data: 1\n\ndata: 2\n\n" } << big
                                << QStringList { u"1"_s, u"2"_s } << false << 0;
    // Both line ends are split between chunks. Read as separate ends, the first line feed would
    // already finish the event and the rest would add blank lines; exactly one event may come out.
    QTest::newRow("crlf events split in the line end")
        << QList<QByteArray> { "data: 1\r", "\n\r", "\n" } << big << QStringList { u"1"_s } << false << 0;
    // The line is complete but the blank line that ends the event is still to come.
    QTest::newRow("unfinished event not handed out")
        << QList<QByteArray> { "data: 1\n" } << big << QStringList {} << false << 0;
    // An event over the bound is skipped whole; the events after it come as usual.
    QTest::newRow("event data over the bound")
        << QList<QByteArray> { "data: 1\n\n", "data: 12345\ndata: 6789\n\ndata: 2\n\n" } << qsizetype(8)
        << QStringList { u"1"_s, u"2"_s } << false << 1;
    // The short lines before and after the long one belong to the same event and go with it:
    // neither "x" nor "y" may appear, and the next event is whole again.
    QTest::newRow("a line over the bound spoils its event only")
        << QList<QByteArray> { "data: 1\n\ndata: x\ndata: 123456789\ndata: y\n\n", "data: 2\n\n" }
        << qsizetype(8) << QStringList { u"1"_s, u"2"_s } << false << 1;
    // A comment line contributes no data, but one that is too long still costs its event, here
    // "a".
    QTest::newRow("any field over the bound") << QList<QByteArray> { "data: a\n: 123456789\n\ndata: b\n\n" }
                                              << qsizetype(8) << QStringList { u"b"_s } << false << 1;
    // Counted once for each event, and the small event between them is still delivered.
    QTest::newRow("two large events")
        << QList<QByteArray> { "data: 123456789\n\ndata: 1\n\ndata: 123456789\n\n" } << qsizetype(8)
        << QStringList { u"1"_s } << false << 2;
}

void TestRumbleChat::eventReader()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(qsizetype, maxBytes);
    QFETCH(QStringList, events);
    QFETCH(bool, failed);
    QFETCH(int, skipped);

    // As with the splitter, a line that is being skipped may reach four times the bound before the
    // stream fails; the rows here stay below that.
    EventStreamReader reader(maxBytes, maxBytes * 4);
    QStringList out;
    bool ok = true;
    for (const QByteArray &chunk : chunks)
        ok = reader.feed(chunk, out) && ok;
    QCOMPARE(out, events);
    QCOMPARE(!ok, failed);
    QCOMPARE(reader.skippedEvents(), skipped);
}

// Each row gives the Set-Cookie values as they arrive, the Cookie header to send back, and the
// names in the same order as in that header.
void TestRumbleChat::cookies_data()
{
    QTest::addColumn<QList<QByteArray>>("setCookie");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QStringList>("names");

    // The comma after "Wed" belongs to the date. Splitting at every comma would cut the attributes
    // and invent a piece starting with "21 Oct".
    QTest::newRow("comma inside an expiry date")
        << QList<QByteArray> { "a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT; Path=/", "b=2; Path=/" }
        << u"a=1; b=2"_s << QStringList { u"a"_s, u"b"_s };
    QTest::newRow("joined by a newline")
        << QList<QByteArray> { "a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT\nb=2; HttpOnly" } << "a=1; b=2"
        << QStringList { u"a"_s, u"b"_s };
    // Here one comma does separate two cookies and the other does not; what follows decides, as
    // "b=2" has the form of a name with a value.
    QTest::newRow("joined by commas already")
        << QList<QByteArray> { "a=1; Expires=Wed, 21 Oct 2026 07:28:00 GMT, b=2" } << "a=1; b=2"
        << QStringList { u"a"_s, u"b"_s };
    // Repeating a name changes its value in place: "a" is sent first, with the later value 3.
    QTest::newRow("later value replaces, first position kept")
        << QList<QByteArray> { "a=1", "b=2", "a=3" } << u"a=3; b=2"_s << QStringList { u"a"_s, u"b"_s };
    // Only the first "=" divides name from value, so the value "x=y" keeps its own.
    QTest::newRow("spaces around names and values") << QList<QByteArray> { " a = 1 ;Path=/",
        "_b-2=x=y" } << u"a=1; _b-2=x=y"_s << QStringList { u"a"_s, u"_b-2"_s };
    QTest::newRow("pieces without a name skipped")
        << QList<QByteArray> { "=orphan", "flag", "c=3" } << u"c=3"_s << QStringList { u"c"_s };
    // Attributes are not acted on: even with Max-Age=0 the cookie is kept and sent with no value.
    QTest::newRow("empty value kept")
        << QList<QByteArray> { "gone=; Max-Age=0" } << u"gone="_s << QStringList { u"gone"_s };
}

void TestRumbleChat::cookies()
{
    QFETCH(QList<QByteArray>, setCookie);
    QFETCH(QString, header);
    QFETCH(QStringList, names);

    const RumbleCookies::Captured captured = RumbleCookies::parse(RumbleCookies::joinSetCookie(setCookie));
    QCOMPARE(captured.header, header);
    QCOMPARE(captured.names, names);
}

// Most rows let two sources compete to fix their rank: the player attribute, then the video_id
// beside a recognized watching-now endpoint, then the first video_id on the page, then the
// script's assignment, then the vote control.
void TestRumbleChat::fid_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("fid");

    QTest::newRow("player attribute before everything")
        << R"(<script>{"video_id":111}</script><div data-video-fid="222"></div>)"
        << "222";
    QTest::newRow("watching-now settings before the first video_id")
        << R"({"video_id":111} ... {"watching_now_endpoint":"https:\/\/wn3.rumble.com","interval":60,"video_id":222})"
        << "222";
    QTest::newRow("watching-now settings with plain slashes")
        << R"({"video_id":111} {"watching_now_endpoint":"https://wn0.rumble.com","video_id":333})"
        << "333";
    // "wn12" has two digits and does not match the host pattern, so the 222 beside it gets no
    // preference and the first video_id, 111, is taken.
    QTest::newRow("settings of another host fall back to the first member")
        << R"({"video_id" : 111} {"watching_now_endpoint":"https:\/\/wn12.rumble.com","video_id":222})"
        << "111";
    QTest::newRow("settings must not cross an object")
        << R"({"watching_now_endpoint":"https:\/\/wn3.rumble.com"} {"video_id":444})"
        << "444";
    QTest::newRow("script assignment before the vote control")
        << R"(<button data-id="555" class="rumbles-vote-pill-up"></button>
<script>watching_now_data = { interval: 60, video_id: 666 };</script>)"
        << "666";
    QTest::newRow("vote control") << R"(<button data-id="777" title="up" class="rumbles-vote-pill-up">)"
                                  << "777";
    // The attribute is not a number and the button lacks the vote control's class, so neither is
    // accepted and there is no id.
    QTest::newRow("nothing") << R"(<div data-video-fid="abc"></div><button data-id="9">)" << QString();
}

void TestRumbleChat::fid()
{
    QFETCH(QString, page);
    QFETCH(QString, fid);
    // The host pattern comes from a default Config, so these rows also check the pattern that the
    // configuration starts with.
    const QString pattern = Config().rumbleWatchingNowHostPattern;
    QCOMPARE(RumblePage::extractFid(page, pattern).value_or(QString()), fid);
}

// An endpoint is accepted when it is https, "wn" with a single digit, and exactly the expected
// domain with nothing after it. JSON may escape its slashes, and both spellings give the same
// result.
void TestRumbleChat::watchingNowEndpoint_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("endpoint");

    QTest::newRow("escaped slashes") << R"({"watching_now_endpoint":"https:\/\/wn3.rumble.com","video_id":1})"
                                     << "https://wn3.rumble.com";
    QTest::newRow("plain slashes") << R"({"watching_now_endpoint":"https://wn7.rumble.com"})"
                                   << "https://wn7.rumble.com";
    QTest::newRow("not https") << R"({"watching_now_endpoint":"http:\/\/wn3.rumble.com"})" << QString();
    QTest::newRow("two digits") << R"({"watching_now_endpoint":"https:\/\/wn12.rumble.com"})" << QString();
    // An "X" where the dot belongs: a pattern with an unescaped dot would let this host through.
    QTest::newRow("lookalike domain")
        << R"({"watching_now_endpoint":"https:\/\/wn3.rumbleXcom"})" << QString();
    QTest::newRow("path after the host")
        << R"({"watching_now_endpoint":"https:\/\/wn3.rumble.com\/x"})" << QString();
}

void TestRumbleChat::watchingNowEndpoint()
{
    QFETCH(QString, page);
    QFETCH(QString, endpoint);
    const QString pattern = Config().rumbleWatchingNowHostPattern;
    QCOMPARE(RumblePage::extractWatchingNowEndpoint(page, pattern).value_or(QString()), endpoint);
}

// The title is looked for in the page's video header, then in og:title, then in the title element;
// the first two rows put a title element with other text beside the better source. Only the title
// element's site suffix is seen to be cut here.
void TestRumbleChat::titleAndAuthor_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("author");

    QTest::newRow("header first")
        << R"(<title>Other | Rumble</title><h1 class="h1 video-header"> Live &amp; loud </h1>)"
        << "Live & loud" << QString();
    QTest::newRow("open graph second")
        << R"(<title>Other</title><meta property="og:title" content="Tom&#39;s show">)"
        << "Tom's show" << QString();
    QTest::newRow("site suffix in any case, entities decoded")
        << "<title>Q&amp;A with Jo&#39;s crew  |  RUMBLE \n</title>"
        << "Q&A with Jo's crew" << QString();
    // Only the ending counts. This text contains "Rumble |" but does not end with the suffix, so
    // it stays whole.
    QTest::newRow("suffix only at the end") << "<title>Rumble | Rumble news</title>"
                                            << "Rumble | Rumble news" << QString();
    // "&amp;lt;" becomes "&lt;" in the first pass and "<" in the second.
    QTest::newRow("doubly encoded entity decodes twice") << "<title>a &amp;lt; b</title>"
                                                         << "a < b" << QString();
    // The name ends at the first line break after its text has begun, which keeps the follower
    // count on the next line out of it.
    QTest::newRow("author cut at its line break")
        << "<a href=\"/c/x\" class=\"media-by--a\">\n  Jo &amp; Co \n  12K followers</a>" << QString()
        << "Jo & Co";
    QTest::newRow("nothing") << "<h2>no title</h2>" << QString() << QString();
}

void TestRumbleChat::titleAndAuthor()
{
    QFETCH(QString, page);
    QFETCH(QString, title);
    QFETCH(QString, author);
    QCOMPARE(RumblePage::extractTitle(page).value_or(QString()), title);
    // A page without a title must give no value at all, not an empty title.
    QCOMPARE(RumblePage::extractTitle(page).has_value(), !title.isEmpty());
    QCOMPARE(RumblePage::extractAuthor(page).value_or(QString()), author);
}

// The events of a row go to one handler in order, so what an earlier one taught it about users and
// levels holds for the later ones. "messagesEvents" is the number of heartbeats expected: rants
// inside an init are reported but give none.
void TestRumbleChat::rants_data()
{
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<QStringList>("reported");
    QTest::addColumn<int>("messagesEvents");

    // 500 cents are $5.00, which reaches the levels 1, 2 and 5 but not 10; the last one reached
    // gives #orange. The text loses its outer blanks.
    QTest::newRow("500 cents with four tiers")
        << QList<QByteArray> { json(levelsInit(StandardLevels, { rant(u"r1"_s, 500, u" thanks! "_s) })) }
        << QStringList { u"r1|Ann|$5.00|5|USD|thanks!|#orange"_s } << 0;
    // $7.00 reaches 5 and then 1, but not 20. The last level reached in list order wins, so the
    // color is #one although 5 is closer to the price.
    QTest::newRow("tier chosen by list order, not by price")
        << QList<QByteArray> { json(levelsInit(
               { { 5, u"#five"_s }, { 1, u"#one"_s }, { 20, u"#twenty"_s } }, { rant(u"r1"_s, 700) })) }
        << QStringList { u"r1|Ann|$7.00|7|USD|thanks|#one"_s } << 0;
    QTest::newRow("equal prices: the later tier")
        << QList<QByteArray> { json(
               levelsInit({ { 2, u"#first"_s }, { 2, u"#second"_s } }, { rant(u"r1"_s, 200) })) }
        << QStringList { u"r1|Ann|$2.00|2|USD|thanks|#second"_s } << 0;
    QTest::newRow("below every tier")
        << QList<QByteArray> { json(levelsInit(StandardLevels, { rant(u"r1"_s, 50) })) }
        << QStringList { u"r1|Ann|$0.50|0.5|USD|thanks|<none>"_s } << 0;
    // With no init before it, the rant is still reported, with an empty author and no color.
    QTest::newRow("no tiers received") << QList<QByteArray> { json(messagesEvent({ rant(u"r1"_s, 500) })) }
                                       << QStringList { u"r1||$5.00|5|USD|thanks|<none>"_s } << 1;
    // User "99" is not known, so the author is empty; text made of blanks counts as no message;
    // the numeric id 12345 is reported as the text "12345".
    QTest::newRow("unknown user, empty text, numeric id")
        << QList<QByteArray> { json(levelsInit(StandardLevels)),
               json(messagesEvent({ rant(u"r1"_s, 100, u"   "_s, u"99"_s),
                   QJsonObject {
                       { u"id"_s, 12345 }, { u"rant"_s, QJsonObject { { u"price_cents"_s, 100 } } } } })) }
        << QStringList { u"r1||$1.00|1|USD|<none>|#blue"_s, u"12345||$1.00|1|USD|<none>|#blue"_s } << 1;
    QTest::newRow("numeric user id finds the user")
        << QList<QByteArray> { json(levelsInit(StandardLevels, { rant(u"r1"_s, 100, u"hi"_s, 7) })) }
        << QStringList { u"r1|Ann|$1.00|1|USD|hi|#blue"_s } << 0;
    // The "rant" member alone decides. Its presence makes a message a rant without any type, and
    // the type "rant" without that member does not.
    QTest::newRow("rant without type reported, type without rant ignored")
        << QList<QByteArray> { json(messagesEvent({
               QJsonObject { { u"id"_s, u"r1"_s }, { u"text"_s, u"no type"_s },
                   { u"rant"_s, QJsonObject { { u"price_cents"_s, 200 } } } },
               QJsonObject { { u"id"_s, u"r2"_s }, { u"type"_s, u"rant"_s }, { u"text"_s, u"no rant"_s } },
               QJsonObject { { u"id"_s, u"r3"_s }, { u"text"_s, u"chat"_s } },
           })) }
        << QStringList { u"r1||$2.00|2|USD|no type|<none>"_s } << 1;
    // 499.9 cents are cut to 499, not rounded to 500, giving $4.99; a price of null is reported as
    // zero instead of being refused.
    QTest::newRow("fraction of cents dropped, null price is zero")
        << QList<QByteArray> { json(
               messagesEvent({ rant(u"r1"_s, 499.9), rant(u"r2"_s, QJsonValue::Null) })) }
        << QStringList { u"r1||$4.99|4.99|USD|thanks|<none>"_s, u"r2||$0.00|0|USD|thanks|<none>"_s } << 1;
    // r1 is first seen before any user is known and is reported without a name. Its repeat in the
    // init, where Ann is known, does not report it again, while r2 gets the name. Two of the three
    // events are of the messages type, hence 2.
    QTest::newRow("same id reported once")
        << QList<QByteArray> { json(messagesEvent({ rant(u"r1"_s, 100) })),
               json(levelsInit({}, { rant(u"r1"_s, 100) })),
               json(messagesEvent({ rant(u"r1"_s, 100), rant(u"r2"_s, 100) })) }
        << QStringList { u"r1||$1.00|1|USD|thanks|<none>"_s, u"r2|Ann|$1.00|1|USD|thanks|<none>"_s } << 2;
    QTest::newRow("messages without id ignored")
        << QList<QByteArray> { json(messagesEvent({ rant(u""_s, 100), rant(u"r2"_s, 100) })) }
        << QStringList { u"r2||$1.00|1|USD|thanks|<none>"_s } << 1;
    // The third event has the right type, but its data is a list, so it does not even count as a
    // heartbeat.
    QTest::newRow("events that are not ours ignored") << QList<QByteArray> { "not json", "[1,2]",
        R"({"type":"messages","data":[1]})", R"({"type":"pinned","data":{"messages":[]}})" }
                                                      << QStringList {} << 0;
    // The second init brings neither levels nor users, and nothing is cleared: $10.00 still gets
    // #yellow and the author is still Ann.
    QTest::newRow("init without levels keeps the tiers")
        << QList<QByteArray> { json(levelsInit(StandardLevels)),
               R"({"type":"init","data":{"config":{"rants":{}},"messages":[]}})",
               json(messagesEvent({ rant(u"r1"_s, 1000) })) }
        << QStringList { u"r1|Ann|$10.00|10|USD|thanks|#yellow"_s } << 1;
}

void TestRumbleChat::rants()
{
    QFETCH(QList<QByteArray>, events);
    QFETCH(QStringList, reported);
    QFETCH(int, messagesEvents);

    QList<Superchat> rants;
    int heartbeats = 0;
    // The last callback runs once for each messages event; the client uses it as its sign of life.
    RumbleEventHandler handler(
        QStringLiteral("vabc"), [&](const Superchat &chat) { rants.append(chat); }, [&] { ++heartbeats; });
    for (const QByteArray &event : events)
        handler.handleSseData(QString::fromUtf8(event));

    QStringList described;
    for (const Superchat &chat : std::as_const(rants)) {
        described.append(describe(chat));
        QCOMPARE(chat.platform, Platform::rumble);
        QCOMPARE(chat.streamId, QStringLiteral("vabc"));
        QCOMPARE(chat.type, MessageType::superchat);
        // Left empty although the test's rants carry a time; that time shows only in the log
        // lines.
        QCOMPARE(chat.timestampLabel, QString());
        QVERIFY(!chat.stickerUrl);
    }
    QCOMPARE(described, reported);
    QCOMPARE(heartbeats, messagesEvents);
}

// One event mixes good entries with three bad ones: a user whose name is a number, a message whose
// text is a number and one whose price is a word. Each bad entry is dropped with a log line, and
// everything around it is still read.
void TestRumbleChat::badMessageIsSkippedAlone()
{
    QList<Superchat> rants;
    int heartbeats = 0;
    RumbleEventHandler handler(
        QStringLiteral("vabc"), [&](const Superchat &chat) { rants.append(chat); }, [&] { ++heartbeats; });
    QJsonObject badText = rant(u"r2"_s, 300);
    badText.insert(u"text"_s, 5);
    QJsonObject badPrice = rant(u"r3"_s, u"lots"_s);
    const QJsonObject badUser { { u"id"_s, u"8"_s }, { u"username"_s, 42 } };
    QJsonObject event
        = messagesEvent({ rant(u"r1"_s, 100), badText, badPrice, rant(u"r4"_s, 400, u"after"_s, u"9"_s) });
    QJsonObject data = event.value(u"data"_s).toObject();
    // Added to the event by hand because messagesEvent carries no users; Bo comes after the bad
    // user, so his name shows that reading went on.
    data.insert(
        u"users"_s, QJsonArray { badUser, QJsonObject { { u"id"_s, u"9"_s }, { u"username"_s, u"Bo"_s } } });
    event.insert(u"data"_s, data);

    // ignoreMessage also expects the message: the test fails if one of these lines is never
    // logged.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(uR"(^\[RB-API\] skipped user: .*username)"_s));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(uR"(^\[RB-API\] skipped message: .*text)"_s));
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(uR"(^\[RB-API\] skipped message: .*price_cents)"_s));
    // r1 comes from user "7", who is not in this event, so the author is empty and two blanks
    // stand side by side.
    QTest::ignoreMessage(QtDebugMsg, "[RB-API] emit r1 $1.00  at 18:01");
    QTest::ignoreMessage(QtDebugMsg, "[RB-API] emit r4 $4.00 Bo at 18:01");
    handler.handleSseData(QString::fromUtf8(json(event)));

    QCOMPARE(rants.size(), 2);
    QCOMPARE(rants.at(0).id, QStringLiteral("r1"));
    QCOMPARE(rants.at(1).id, QStringLiteral("r4"));
    QCOMPARE(rants.at(1).author, QStringLiteral("Bo"));
    // The bad entries do not cost the event its heartbeat.
    QCOMPARE(heartbeats, 1);
}

// The one-pass reader must either give what Qt's JSON gives or decline. "onePass" false marks the
// events it must decline; true also covers events that it reads and finds to be of no interest.
void TestRumbleChat::onePassReaderAgreesWithQt_data()
{
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<bool>("onePass"); // read by the one-pass reader itself, not left to Qt's JSON

    const QByteArray init = json(levelsInit(StandardLevels, { rant(u"r1"_s, 500, u" thanks! "_s) }));
    QTest::newRow("init") << init << true;
    QTest::newRow("messages") << json(
        messagesEvent({ rant(u"r1"_s, 100, u"   "_s, u"99"_s), rant(u"r2"_s, 499.9),
            rant(u"r3"_s, QJsonValue::Null), rant(u"r4"_s, u"lots"_s), rant(u"r5"_s, 100, 5, 7) }))
                              << true;
    QTest::newRow("the generated stream's events") << QByteArray(
        R"({"type":"messages","data":{"messages":[{"id":"1700000011","time":"2025-06-01T18:00:00)"
        R"(+00:00","user_id":"880011","text":"Gr\u00fc\u00dfe aus M\u00fcnchen \ud83c\udf7a",)"
        R"("blocks":[{"type":"text.1","data":{"text":"x"}}],"rant":{"price_cents":1200,)"
        R"("duration":120,"expires_on":"2025-06-01T18:02:00+00:00"}}],"users":[{"id":"880011",)"
        R"("username":"viewer_11","link":"/user/viewer_11","is_follower":false}]}})")
                                                   << true;
    // The content comes before the type is known, so the reader cannot rely on having seen the
    // type first.
    QTest::newRow("data before type")
        << QByteArray(R"({"data":{"messages":[{"id":"r1","rant":{"price_cents":100}}]},"type":"messages"})")
        << true;
    QTest::newRow("other type") << QByteArray(R"({"type":"pinned","data":{"messages":[]}})") << true;
    QTest::newRow("type not a text") << QByteArray(R"({"type":["init"],"data":{}})") << true;
    QTest::newRow("data not an object") << QByteArray(R"({"type":"messages","data":[1]})") << true;
    QTest::newRow("no data") << QByteArray(R"({"type":"messages"})") << true;
    QTest::newRow("levels of every shape")
        << QByteArray(R"({"type":"init","data":{"config":{"rants":{"levels":[1,{"price_dollars":2.5,)"
                      R"("colors":{"main":null}},{"price_dollars":"2"},{"colors":{"main":5}},{"colors":[]},)"
                      R"({"price_dollars":null,"colors":{"bg":"#fff"}}]}}}})")
        << true;
    QTest::newRow("levels not a list")
        << QByteArray(R"({"type":"init","data":{"config":{"rants":{"levels":{}}},"users":{}}})") << true;
    // Ids that are null, missing, boolean, negative zero, fractional or very large: where an id is
    // a number, its text form must be the same from both readers, or a rant would no longer find
    // its user.
    QTest::newRow("users of every shape")
        << QByteArray(R"({"type":"init","data":{"users":[5,{"username":"no id"},{"id":null,"username":"x"},)"
                      R"({"id":7,"username":null},{"id":7.0,"link":3},{"id":"8","username":42},)"
                      R"({"id":true,"username":"t"},{"id":-0,"username":"z"},{"id":1.5,"username":"h"},)"
                      R"({"id":1e21,"username":"e"}]}})")
        << true;
    // The last message has an object as its id and is still read in one pass: it is no rant, so
    // its id is never used.
    QTest::newRow("ids of every shape") << QByteArray(
        R"({"type":"messages","data":{"messages":[{"id":12345,"rant":{}},{"id":5.0,"rant":{}},)"
        R"({"id":1e3,"rant":{}},{"id":1.5,"rant":{}},{"id":false,"rant":{}},{"id":null,"rant":{}},)"
        R"({"rant":{}},{"id":"u","user_id":null,"rant":{}},{"id":"v","user_id":7,"rant":{}},)"
        R"({"id":{"a":1},"text":"not a rant"}]}})")
                                        << true;
    QTest::newRow("an object as a rant's id")
        << QByteArray(R"({"type":"messages","data":{"messages":[{"id":{"b":1,"a":2},"rant":{}}]}})") << false;
    QTest::newRow("a list as a rant's user id")
        << QByteArray(R"({"type":"messages","data":{"messages":[{"id":"r","user_id":[1],"rant":{}}]}})")
        << false;
    QTest::newRow("an object as a user's id")
        << QByteArray(R"({"type":"init","data":{"users":[{"id":{"a":1},"username":"o"}]}})") << false;
    // 9223372036854775807 is the largest signed 64-bit integer and 9223372036854775808 the first
    // beyond it, so the pair tests the change from integer to real number; 1e17 and -250.5 add an
    // exponent and a negative fraction.
    QTest::newRow("prices of every shape")
        << QByteArray(R"({"type":"messages","data":{"messages":[{"id":"a","rant":{"price_cents":1e17}},)"
                      R"({"id":"b","rant":{"price_cents":-250.5}},{"id":"c","rant":{"price_cents":true}},)"
                      R"({"id":"d","rant":{"price_cents":9223372036854775807}},)"
                      R"({"id":"e","rant":{"price_cents":9223372036854775808}}]}})")
        << true;
    // Which of two equal members counts is left to Qt by declining. In the next row the doubled
    // member is one that nobody reads, so it does no harm.
    QTest::newRow("a member read twice")
        << QByteArray(R"({"type":"messages","data":{"messages":[{"id":"a","id":"b","rant":{}}]}})") << false;
    QTest::newRow("a member passed over twice")
        << QByteArray(R"({"type":"messages","data":{"messages":[{"id":"a","x":1,"x":2,"rant":{}}]}})")
        << true;
    QTest::newRow("lone surrogate in a text")
        << QByteArray(R"({"type":"messages","data":{"messages":[{"id":"a","text":"\ud800","rant":{}}]}})")
        << false;
    QTest::newRow("not JSON") << QByteArray("not json") << false;
    QTest::newRow("a list") << QByteArray("[1,2]") << false;
    QTest::newRow("content after the event") << init + "{}" << false;
    // Drops the last closing brace: everything of interest has been read by then, but the event is
    // still not valid JSON and must be declined.
    QTest::newRow("truncated") << init.chopped(1) << false;
}

void TestRumbleChat::onePassReaderAgreesWithQt()
{
    QFETCH(QByteArray, event);
    QFETCH(bool, onePass);

    std::optional<RumbleEventContent::Event> read;
    // The result says whether the one-pass reader dealt with the event, not whether it found
    // anything: it may return true and leave "read" empty. Only then are the two readings
    // compared, as a declined event has just one.
    QCOMPARE(RumbleEventContent::readOnDemand(event, read), onePass);
    if (onePass)
        QCOMPARE(describe(read), describe(RumbleEventContent::fromJson(event)));
}

// The ordinary course from page to stream to viewer count, followed by a look at the three
// requests behind it.
void TestRumbleChat::followsSimulatedStream()
{
    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim::Options simOptions;
    // An event every 20 ms, each with a rant, on a connection that the simulator does not end
    // after a number of events; this is what the 0 stands for here and in later tests.
    simOptions.eventIntervalMs = 20;
    simOptions.rantEvery = 1;
    simOptions.eventsPerConnection = 0;
    RumbleSim *rumble = RumbleSim::install(sim, simOptions);
    QVERIFY(rumble);

    Recorder recorder;
    // A pasted rumble.com address, served by the simulator because the web origin is overridden.
    auto service = makeService(
        QStringLiteral("https://rumble.com/vabc123-live-now.html?e=1"), recorder, fastOptions(sim.origin()));
    // start is over once the page has been read, so the title and author can be checked without
    // polling.
    QCoro::waitFor(service->start());

    QCOMPARE(recorder.metaCalls, 1);
    QCOMPARE(recorder.title, QStringLiteral("Simulated live: vabc123 & friends"));
    QCOMPARE(recorder.author, QStringLiteral("Sim Channel & Co"));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.superchats.size() >= 3, 10000);
    // Exactly one: the first count is fetched at the start, and the next would be due after an
    // hour.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.viewerCounts.size(), 1, 10000);
    QVERIFY(recorder.viewerCounts.first() > 0);

    const Superchat &first = recorder.superchats.first();
    QCOMPARE(first.platform, Platform::rumble);
    QCOMPARE(first.streamId, QStringLiteral("vabc123"));
    QCOMPARE(first.currency, QStringLiteral("USD"));
    QVERIFY(first.amountRaw.startsWith(QLatin1Char('$')));
    QVERIFY(first.primaryColor.has_value());
    QVERIFY(!first.author.isEmpty());

    QCOMPARE(recorder.statuses.first().connection, ChatConnection::connecting);
    QVERIFY(std::any_of(recorder.statuses.cbegin(), recorder.statuses.cend(),
        [](const ChatStatus &s) { return s.connection == ChatConnection::connected && s.lastHeartbeat; }));
    QCOMPARE(service->status().connection, ChatConnection::connected);

    const QString fid = RumbleSim::fidForSlug(QStringLiteral("vabc123"));
    QVERIFY(m_log->contains(
        QStringLiteral("[RB-API] bootstrap fid: %1, wn endpoint: %2").arg(fid, sim.origin())));
    // The log names the cookies but does not show their values.
    QVERIFY(m_log->contains(QStringLiteral("[RB-API] cookies captured: [PNRT_session, u_s]")));

    // A reference into the simulator's own list. The event loop does not run from here to the end,
    // so no request is added and the iterators found below stay valid.
    const QList<HttpRequest> &requests = sim.server().requests();
    const auto page = std::find_if(requests.cbegin(), requests.cend(),
        [](const HttpRequest &r) { return r.path().endsWith(QLatin1String(".html")); });
    QVERIFY(page != requests.cend());
    // Path and query of the pasted address are kept; only the host has been replaced.
    QCOMPARE(page->target, QByteArray("/vabc123-live-now.html?e=1"));
    QVERIFY(page->header("user-agent").startsWith("Mozilla/5.0 (Macintosh"));
    QCOMPARE(page->header("accept-language"), QByteArray("en-US,en;q=0.9"));

    const auto stream = std::find_if(requests.cbegin(), requests.cend(),
        [](const HttpRequest &r) { return r.path().endsWith(QLatin1String("/stream")); });
    QVERIFY(stream != requests.cend());
    QCOMPARE(stream->path(), QStringLiteral("/chat/api/chat/%1/stream").arg(fid));
    QCOMPARE(stream->header("accept"), QByteArray("text/event-stream"));
    QCOMPARE(stream->header("cache-control"), QByteArray("no-cache"));
    // Two cookies, one of them with a comma in its expiry date.
    QCOMPARE(stream->header("cookie"), "PNRT_session=sim" + fid.right(6).toUtf8() + "; u_s=yes");

    const auto viewers = std::find_if(requests.cbegin(), requests.cend(),
        [](const HttpRequest &r) { return r.path() == QLatin1String("/service.php"); });
    QVERIFY(viewers != requests.cend());
    QCOMPARE(viewers->query().queryItemValue(u"video_id"_s), fid);
    // The origin goes without a final slash and the referer with one.
    QCOMPARE(viewers->header("origin"), sim.origin().toUtf8());
    QCOMPARE(viewers->header("referer"), sim.origin().toUtf8() + "/");
}

void TestRumbleChat::everySpellingOfTheHostGoesToTheOrigin_data()
{
    QTest::addColumn<QString>("address");
    // Rumble's domain is a reserved name here, so that a spelling that slipped past the origin would find
    // no host at all rather than the real site.
    QTest::newRow("plain") << u"https://rumble.test/vabc123-live-now.html?e=1"_s;
    QTest::newRow("final dot") << u"https://rumble.test./vabc123-live-now.html?e=1"_s;
    QTest::newRow("upper case and final dot") << u"https://RUMBLE.TEST./vabc123-live-now.html?e=1"_s;
    QTest::newRow("subdomain with final dot") << u"https://www.rumble.test./vabc123-live-now.html?e=1"_s;
}

// The page of a pasted Rumble address comes from the configured origin whatever the host's spelling: a
// fully qualified "rumble.com." must not reach past it to the real site.
void TestRumbleChat::everySpellingOfTheHostGoesToTheOrigin()
{
    QFETCH(QString, address);
    PlatformSimulator sim;
    QVERIFY(sim.listen());
    QVERIFY(RumbleSim::install(sim));

    Recorder recorder;
    RumbleChatOptions options = fastOptions(sim.origin());
    // The reserved name takes the place of Rumble's domain for this service, so the addresses in
    // the rows count as Rumble addresses.
    options.config.rumbleDomain = u"rumble.test"_s;
    auto service = makeService(address, recorder, options);
    QCoro::waitFor(service->start());
    QCOMPARE(recorder.metaCalls, 1);
    const QList<HttpRequest> &requests = sim.server().requests();
    // The page request must have reached the simulator with its path and query intact, whatever
    // the dot, the case or the subdomain.
    QVERIFY(std::any_of(requests.cbegin(), requests.cend(),
        [](const HttpRequest &r) { return r.target == QByteArray("/vabc123-live-now.html?e=1"); }));
    service->stop();
}

void TestRumbleChat::rantRepeatedAfterReconnectReportedOnce()
{
    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim::Options simOptions;
    simOptions.eventIntervalMs = 10;
    simOptions.rantEvery = 1;
    // The simulator ends each connection after two events, which forces the client to reconnect
    // again and again.
    simOptions.eventsPerConnection = 2;
    RumbleSim *rumble = RumbleSim::install(sim, simOptions);

    Recorder recorder;
    auto service
        = makeService(sim.origin() + QStringLiteral("/vabc123-x.html"), recorder, fastOptions(sim.origin()));
    QCoro::waitFor(service->start());
    // Four connections mean at least three reconnections, each with an init that may repeat rants
    // already reported.
    QTRY_VERIFY_WITH_TIMEOUT(rumble->streamConnections() >= 4, 15000);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.superchats.size() >= 6, 15000);

    const QStringList ids = recorder.ids();
    // A set as large as the list means that no id occurs twice.
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
    QVERIFY(recorder.sawNote(QStringLiteral("SSE closed")));
    QVERIFY(recorder.connectedAfterNote(QStringLiteral("SSE closed")));
    QVERIFY(m_log->contains(QStringLiteral("[RB-API] stream closed")));
}

// Cuts one event at the two worst places, inside the bytes of "é" and between the CR and LF of a
// line end, and lets the pieces travel through a real connection.
void TestRumbleChat::chunkSplitsAcrossTheNetwork()
{
    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim *rumble = RumbleSim::install(sim);
    const QByteArray init = "data: " + json(levelsInit(StandardLevels)) + "\r\n\r\n";
    const QByteArray event
        = "data: " + json(messagesEvent({ rant(u"r1"_s, 500, QStringLiteral("merci é")) })) + "\r\n\r\n";
    const qsizetype accent = event.indexOf("\xc3\xa9");
    const qsizetype lineEnd = event.indexOf("\r\n");
    RumbleSim::StreamScript script;
    // The second chunk ends with the first byte of "é"; the third runs from its second byte
    // through the CR, which is why its length is counted to lineEnd + 1; the fourth begins with
    // the LF.
    script.chunks = { init, event.left(accent + 1), event.mid(accent + 1, lineEnd + 1 - (accent + 1)),
        event.mid(lineEnd + 1) };
    // The connection stays open, so the rant can only have been put together from these chunks and
    // not delivered by a later connection.
    script.closeAtEnd = false;
    rumble->queueStreamScript(script);

    Recorder recorder;
    auto service
        = makeService(sim.origin() + QStringLiteral("/vabc123-x.html"), recorder, fastOptions(sim.origin()));
    QCoro::waitFor(service->start());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.superchats.size(), 1, 10000);
    QCOMPARE(describe(recorder.superchats.first()), QStringLiteral("r1|Ann|$5.00|5|USD|merci é|#orange"));
    QVERIFY(!recorder.sawNoteStartingWith(QStringLiteral("SSE error")));
    QVERIFY(m_log->contains(QStringLiteral("[RB-API] emit r1 $5.00 Ann at 18:01")));
}

// A row with a note is a fault that ends the stream and must be followed by a reconnection; a row
// without one is a fault that the client has to live through on the same connection.
void TestRumbleChat::streamFaults_data()
{
    QTest::addColumn<RumbleSim::StreamFault>("fault");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("503") << RumbleSim::StreamFault::Status503 << "SSE HTTP 503"
                         << "[RB-API] stream HTTP 503";
    QTest::newRow("closed at once") << RumbleSim::StreamFault::CloseAtOnce << "SSE closed"
                                    << "[RB-API] stream closed";
    QTest::newRow("never-ending line")
        << RumbleSim::StreamFault::NeverEndingLine << "SSE error: line longer than 4194304 bytes"
        << "[RB-API] stream error: line longer than 4194304 bytes";
    // These two do not end the stream: rants keep coming on the first connection.
    QTest::newRow("malformed event") << RumbleSim::StreamFault::MalformedJson << QString() << QString();
    QTest::newRow("line split across chunks") << RumbleSim::StreamFault::SplitLine << QString() << QString();
}

void TestRumbleChat::streamFaults()
{
    QFETCH(RumbleSim::StreamFault, fault);
    QFETCH(QString, note);
    QFETCH(QString, logLine);

    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim::Options simOptions;
    simOptions.eventIntervalMs = 20;
    simOptions.rantEvery = 1;
    simOptions.eventsPerConnection = 0;
    RumbleSim *rumble = RumbleSim::install(sim, simOptions);
    // Queued for one stream connection; the connection made after it is served normally.
    rumble->queueStreamFault(fault);

    Recorder recorder;
    auto service
        = makeService(sim.origin() + QStringLiteral("/vabc123-x.html"), recorder, fastOptions(sim.origin()));
    QCoro::waitFor(service->start());

    // Rants must keep coming on the one connection. Without the count of connections, a quick
    // reconnect would look just the same.
    if (note.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(recorder.superchats.size() >= 2, 10000);
        QCOMPARE(rumble->streamConnections(), 1);
        QVERIFY(!recorder.sawNoteStartingWith(QStringLiteral("SSE")));
        return;
    }
    // Order matters here: first the note, then a connected status after it, and only then rants
    // from the new connection.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.sawNote(note), 10000);
    QVERIFY(m_log->contains(logLine));
    // Then the client comes back on a new connection.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.connectedAfterNote(note), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.superchats.isEmpty(), 10000);
    QVERIFY(rumble->streamConnections() >= 2);
}

// Failures that a second try would not mend. "meta" is true where the page itself did load, so its
// title is reported before the missing id ends the start.
void TestRumbleChat::startFailures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("meta");

    QTest::newRow("page not found") << "/nowhere/page"
                                    << "Init failed: HTTP 404 loading /nowhere/page" << false;
    QTest::newRow("page without video id") << "/vnofid-x.html"
                                           << "Could not extract video FID" << true;
}

void TestRumbleChat::startFailures()
{
    QFETCH(QString, path);
    QFETCH(QString, note);
    QFETCH(bool, meta);

    PlatformSimulator sim;
    QVERIFY(sim.listen());
    // Serves the one page without an id; returning false leaves every other request to the
    // simulator's other routes.
    sim.addRoute([](const HttpRequest &request, HttpResponder *responder) {
        if (request.path() != QLatin1String("/vnofid-x.html"))
            return false;
        responder->send(200, "<title>No id here | Rumble</title>", { { "Content-Type", "text/html" } });
        return true;
    });
    RumbleSim::install(sim);

    const QString pageUrl = sim.origin() + path;
    Recorder recorder;
    RumbleChatOptions options = fastOptions(sim.origin());
    // Ten milliseconds instead of an hour: had a timer been started by mistake, it would fire many
    // times during the 200 ms wait below.
    options.heartbeatInterval = 10ms;
    options.viewerCountInterval = 10ms;
    auto service = makeService(pageUrl, recorder, options);
    QCoro::waitFor(service->start());

    // Exactly one connecting and one failed status, with no retry note in between.
    QCOMPARE(recorder.statuses.size(), 2);
    QCOMPARE(recorder.statuses.at(0).connection, ChatConnection::connecting);
    QCOMPARE(recorder.statuses.at(1).connection, ChatConnection::failed);
    QCOMPARE(recorder.statuses.at(1).note, note);
    QCOMPARE(recorder.metaCalls, meta ? 1 : 0);
    if (meta)
        QCOMPARE(recorder.title, QStringLiteral("No id here"));
    // "Init failed: " is 13 characters long; the log carries the same reason after its own prefix.
    if (note.startsWith(QLatin1String("Init failed: ")))
        QVERIFY(m_log->contains(QStringLiteral("[RB-API] start error: ") + note.mid(13)));

    // Nothing runs after a start that failed for good: no stream, no viewer count, no heartbeat, no
    // second try (the retry waits are a few milliseconds here).
    QTest::qWait(200);
    QCOMPARE(sim.server().requestCount(path), 1);
    QCOMPARE(sim.server().requestCount(QStringLiteral("/chat/")), 0);
    QCOMPARE(sim.server().requestCount(QStringLiteral("/service.php")), 0);
    QCOMPARE(recorder.statuses.size(), 2);
}

// "x1" and "x2" say how often the fault strikes, and the page is then requested once more: two
// failures with 502 make three requests. With nothing listening, the simulator never sees a
// request, hence 0.
void TestRumbleChat::startRetriesPassingFailures_data()
{
    QTest::addColumn<QString>("fault"); // "<closed>": nothing listens at the page's address
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("pageRequests");

    QTest::newRow("503 once") << "rumble.page:status=503x1"
                              << "HTTP 503 loading /vabc123-x.html" << 2;
    QTest::newRow("502 twice") << "rumble.page:status=502x2"
                               << "HTTP 502 loading /vabc123-x.html" << 3;
    QTest::newRow("429 once") << "rumble.page:status=429x1"
                              << "HTTP 429 loading /vabc123-x.html" << 2;
    QTest::newRow("hang past the time limit") << "rumble.page:hangx1"
                                              << "timed out after 300 ms" << 2;
    QTest::newRow("nothing listening") << "<closed>"
                                       << "Connection refused" << 0;
}

void TestRumbleChat::startRetriesPassingFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(int, pageRequests);

    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim::Options simOptions;
    simOptions.eventIntervalMs = 20;
    simOptions.rantEvery = 1;
    RumbleSim::install(sim, simOptions);
    QString pageUrl = sim.origin() + QStringLiteral("/vabc123-x.html");
    if (fault == QLatin1String("<closed>")) {
        // Gone once it has named its port.
        HttpServer closed;
        QVERIFY(closed.listen());
        pageUrl = closed.origin() + QStringLiteral("/vabc123-x.html");
    } else {
        addFault(sim, fault);
    }

    Recorder recorder;
    RumbleChatOptions options = fastOptions(sim.origin());
    // Makes the hanging page give up soon; the same 300 ms appear in that row's expected reason.
    options.pageTimeout = 300ms;
    auto service = makeService(pageUrl, recorder, options);
    QCoro::waitFor(service->start());

    // 0 marks the row in which no try can succeed, so the test waits for three retry notes instead
    // of for rants.
    if (pageRequests == 0) {
        // Tried again and again with growing waits, "connecting" all along, never "failed".
        QTRY_VERIFY_WITH_TIMEOUT(recorder.retryNotes().size() >= 3, 10000);
        QCOMPARE(service->status().connection, ChatConnection::connecting);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(recorder.superchats.size() >= 2, 10000);
        QCOMPARE(sim.server().requestCount(QStringLiteral("/vabc123-x.html")), pageRequests);
        // The failed tries report no title; only the page that finally loaded does.
        QCOMPARE(recorder.metaCalls, 1);
        QCOMPARE(service->status().connection, ChatConnection::connected);
    }
    service->stop();

    const QStringList notes = recorder.retryNotes();
    QVERIFY(!notes.isEmpty());
    // Only the reason and the final "s" of the wait are checked, for every retry and not just the
    // first.
    for (const QString &note : notes)
        QVERIFY2(note.startsWith(reason + RetryingIn) && note.endsWith(QLatin1Char('s')), qPrintable(note));
    QVERIFY(m_log->containsStartingWith(QStringLiteral("[RB-API] start error: ") + reason + RetryingIn));
    // -1 means that the failed status was never reported, however many tries it took.
    QCOMPARE(recorder.firstIndex(ChatConnection::failed), -1);
}

void TestRumbleChat::stopDuringRetryWaitSendsNothing()
{
    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim::install(sim);
    // Without a count the fault holds for every request, so a retry could not succeed and would
    // show as a second request.
    addFault(sim, QStringLiteral("rumble.page:status=503"));

    Recorder recorder;
    RumbleChatOptions options = fastOptions(sim.origin());
    // Without jitter each wait is exactly 150 ms, so the wait at the end can be sized by it. The
    // note rounds up to whole seconds and says 1s.
    options.startRetry = { .initialDelay = 150ms, .maxDelay = 150ms, .jitter = 0 };
    auto service = makeService(sim.origin() + QStringLiteral("/vabc123-x.html"), recorder, options);
    QCoro::waitFor(service->start()); // over once the first try failed and the next is scheduled
    QCOMPARE(service->status().note,
        QStringLiteral("HTTP 503 loading /vabc123-x.html") + RetryingIn + QStringLiteral("1s"));
    service->stop();
    // Taken after stop, so that a report made by stop itself would not be counted against the wait
    // that follows.
    const int callbacks = recorder.callbacks();

    QTest::qWait(400); // more than two waits
    // The one page request from the first try; the scheduled one must never be sent.
    QCOMPARE(sim.server().requests().size(), 1);
    QCOMPARE(recorder.callbacks(), callbacks);
}

// The server accepts the stream request but sends no headers. The client must give up after its
// own limit, say so, and then connect normally, since the fault strikes once.
void TestRumbleChat::streamHeadersTimeLimit()
{
    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim::Options simOptions;
    simOptions.eventIntervalMs = 20;
    simOptions.rantEvery = 1;
    RumbleSim *rumble = RumbleSim::install(sim, simOptions);
    addFault(sim, QStringLiteral("rumble.events:hangx1"));

    Recorder recorder;
    RumbleChatOptions options = fastOptions(sim.origin());
    options.streamHeadersTimeout = 200ms;
    auto service = makeService(sim.origin() + QStringLiteral("/vabc123-x.html"), recorder, options);
    QCoro::waitFor(service->start());
    const QString note = QStringLiteral("Connect error: timed out after 200 ms");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.sawNote(note), 10000);
    QVERIFY(m_log->contains(QStringLiteral("[RB-API] connect error: timed out after 200 ms")));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.superchats.size() >= 2, 10000);
    service->stop();

    // Never connected while the stream's headers were awaited.
    QVERIFY(recorder.firstIndex(ChatConnection::connected) > recorder.firstIndexOfNote(note));
    QCOMPARE(rumble->streamConnections(), 2);
}

// "connectedBefore" says whether a connected status must come ahead of the silence. Headers alone
// do not count as connected; it takes an event.
void TestRumbleChat::silentStreamReconnects_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("connectedBefore");

    // Headers, then nothing: the stream never shows connected before it is opened again.
    QTest::newRow("silent from the start") << "rumble.events:stallx1" << false;
    // Two events with their rants, then an open connection that says nothing more.
    QTest::newRow("silent after two events") << "rumble.events:stall=2x1" << true;
}

void TestRumbleChat::silentStreamReconnects()
{
    QFETCH(QString, fault);
    QFETCH(bool, connectedBefore);

    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim::Options simOptions;
    simOptions.eventIntervalMs = 20;
    simOptions.rantEvery = 1;
    simOptions.eventsPerConnection = 0;
    RumbleSim *rumble = RumbleSim::install(sim, simOptions);
    addFault(sim, fault);

    Recorder recorder;
    RumbleChatOptions options = fastOptions(sim.origin());
    // The silence limit is 300 ms, while events otherwise come every 20 ms, so only the stalled
    // connection exceeds it. The note rounds it up to 1s.
    options.streamSilenceTimeout = 300ms;
    auto service = makeService(sim.origin() + QStringLiteral("/vabc123-x.html"), recorder, options);
    QCoro::waitFor(service->start());
    const QString note = QStringLiteral("SSE silent for 1s");
    QTRY_VERIFY_WITH_TIMEOUT(recorder.sawNote(note), 10000);
    QVERIFY(m_log->contains(QStringLiteral("[RB-API] stream silent for 1s")));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.connectedAfterNote(note), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.superchats.size() >= 5, 10000);

    // Every rant served, before the silence and after it, is reported, and each once: the new
    // connection's init repeats the recent ones.
    sim.setPaidPaused(true);
    // With no new rants being made, the served ids stop growing and the reported ones can catch
    // up; compared earlier, the two sets would be racing.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.idSet(), servedIds(sim), 10000);
    service->stop();
    const QStringList ids = recorder.ids();
    // The sets being equal shows that nothing was lost; this shows that nothing was reported
    // twice.
    QCOMPARE(QSet<QString>(ids.cbegin(), ids.cend()).size(), ids.size());
    QCOMPARE(rumble->streamConnections(), 2);
    const qsizetype silent = recorder.firstIndexOfNote(note);
    // A connected status is known to exist by now, so a false result means that it came after the
    // silence and not that it is missing.
    QCOMPARE(recorder.firstIndex(ChatConnection::connected) < silent, connectedBefore);
    QCOMPARE(recorder.statuses.at(silent).connection, ChatConnection::stale);
}

// An event of 1049600 bytes exceeds the bound of 1048576 but stays well below the 4 MiB at which a
// line would end the stream, so it costs only itself.
void TestRumbleChat::oversizedEventIsSkipped()
{
    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim::Options simOptions;
    simOptions.eventIntervalMs = 20;
    simOptions.rantEvery = 1;
    simOptions.eventsPerConnection = 0;
    RumbleSim *rumble = RumbleSim::install(sim, simOptions);
    // After the init, one event of 1 MiB and 1 KiB: over the bound of a line and of an event.
    addFault(sim, QStringLiteral("rumble.events:oversized"));

    Recorder recorder;
    auto service
        = makeService(sim.origin() + QStringLiteral("/vabc123-x.html"), recorder, fastOptions(sim.origin()));
    QCoro::waitFor(service->start());
    QTRY_VERIFY_WITH_TIMEOUT(recorder.superchats.size() >= 3, 10000);
    sim.setPaidPaused(true);
    // Every rant that was served arrives, so the oversized event took no neighbor with it.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.idSet(), servedIds(sim), 10000);
    service->stop();

    // Skipped alone and logged; the connection stayed, so no reconnection loop.
    QVERIFY(m_log->contains(QStringLiteral("[RB-API] skipped an event larger than 1048576 bytes")));
    QCOMPARE(rumble->streamConnections(), 1);
    QVERIFY(!recorder.sawNoteStartingWith(QStringLiteral("SSE")));
    QCOMPARE(recorder.firstIndex(ChatConnection::stale), -1);
}

// "redirects" is the number of redirect answers before "status" and "body" are sent. "logLine" is
// compared as a prefix, since the text after a JSON error is not fixed.
void TestRumbleChat::viewerCount_data()
{
    QTest::addColumn<int>("redirects");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("count"); // -1: none delivered
    QTest::addColumn<QString>("logLine");

    QTest::newRow("answer at once") << 0 << 200 << QByteArray(R"({"data":{"num_watching_now":42}})") << 42
                                    << "[RB-API] viewer count: 42";
    QTest::newRow("two redirects then 200")
        << 2 << 200 << QByteArray(R"({"data":{"num_watching_now":42}})") << 42 << "[RB-API] viewer count: 42";
    // Three requests are the most that are made. Here the third is answered with yet another
    // redirect, so the body is never fetched.
    QTest::newRow("too many redirects") << 3 << 200 << QByteArray(R"({"data":{"num_watching_now":42}})") << -1
                                        << "[RB-API] viewer count too many redirects";
    QTest::newRow("viewer_count") << 0 << 200 << QByteArray(R"({"data":{"viewer_count":17}})") << 17
                                  << "[RB-API] viewer count: 17";
    // A null counts as missing, so the second name is tried.
    QTest::newRow("null num_watching_now falls back")
        << 1 << 200 << QByteArray(R"({"data":{"num_watching_now":null,"viewer_count":17}})") << 17
        << "[RB-API] viewer count: 17";
    QTest::newRow("real number loses its fraction")
        << 0 << 200 << QByteArray(R"({"data":{"viewer_count":99.9}})") << 99 << "[RB-API] viewer count: 99";
    // The keys are listed in sorted order, not in the order of the body.
    QTest::newRow("no data object") << 0 << 200 << QByteArray(R"({"ok":true,"count":3})") << -1
                                    << "[RB-API] viewer count: data field missing. keys: [count, ok]";
    // A number written as text is not converted; it is treated as if there were no count.
    QTest::newRow("count not a number") << 0 << 200 << QByteArray(R"({"data":{"viewer_count":"12"}})") << -1
                                        << "[RB-API] viewer count missing in data. keys: [viewer_count]";
    QTest::newRow("not json") << 0 << 200 << QByteArray("<html>") << -1 << "[RB-API] viewer count error: ";
    QTest::newRow("server error") << 1 << 503 << QByteArray() << -1 << "[RB-API] viewer count HTTP 503";
}

void TestRumbleChat::viewerCount()
{
    QFETCH(int, redirects);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, count);
    QFETCH(QString, logLine);

    PlatformSimulator sim;
    QVERIFY(sim.listen());
    sim.addRoute([&](const HttpRequest &request, HttpResponder *responder) {
        if (!request.path().startsWith(QLatin1String("/wn")))
            return false;
        // "/wn1" gives 1. The first request goes to "/wn0/service.php", whose remainder
        // "0/service.php" is no number, so toInt gives 0, which is the right hop as well.
        const int hop = request.path().mid(3).toInt();
        if (hop < redirects) {
            // Relative and absolute locations, each hop setting a cookie.
            const QByteArray next = "/wn" + QByteArray::number(hop + 1);
            // The first hop answers 302 with a relative location and the later ones 301 with an
            // absolute one, so both kinds of each are followed.
            responder->send(hop == 0 ? 302 : 301, {},
                { { "Location", hop == 0 ? next : sim.origin().toUtf8() + next },
                    { "Set-Cookie", "hop=" + QByteArray::number(hop + 1) + "; Path=/" } });
            return true;
        }
        responder->send(status, body, { { "Content-Type", "application/json" } });
        return true;
    });
    sim.addRoute([](const HttpRequest &request, HttpResponder *responder) {
        if (request.path() != QLatin1String("/service.php"))
            return false;
        responder->send(
            302, {}, { { "Location", "/wn1?" + request.url().query(QUrl::FullyEncoded).toUtf8() } });
        return true;
    });
    RumbleSim::install(sim);

    Recorder recorder;
    // The watching-now "server" is the first hop above; the page's own endpoint never matches 127.0.0.1.
    RumbleChatOptions options = fastOptions(sim.origin());
    // Every request for the count starts at hop 0, because the client appends "/service.php" and
    // its query to this origin.
    options.config.rumbleWatchingNowOrigin = sim.origin() + QStringLiteral("/wn0");
    auto service = makeService(sim.origin() + QStringLiteral("/vabc123-x.html"), recorder, options);
    QCoro::waitFor(service->start());

    QTRY_VERIFY_WITH_TIMEOUT(m_log->containsStartingWith(logLine), 10000);
    const QString fid = RumbleSim::fidForSlug(QStringLiteral("vabc123"));
    QVERIFY(m_log->contains(QStringLiteral(
        "[RB-API] viewer count hop 0 GET %1/wn0/service.php?video_id=%2&name=video.watching-now")
                                .arg(sim.origin(), fid)));
    if (count >= 0)
        QCOMPARE(recorder.viewerCounts, QList<int> { count });
    else
        QVERIFY(recorder.viewerCounts.isEmpty());

    const int requests = sim.server().requestCount(QStringLiteral("/wn"));
    // One request for each redirect and one for the answer, up to three: 0 redirects make 1, 2
    // make 3, and 3 still make 3.
    QCOMPARE(requests, std::min(redirects + 1, 3));
    if (redirects >= 2) {
        // Each hop's cookies replace the earlier ones and travel with the next request.
        const auto &all = sim.server().requests();
        // Searched from the end, because the last request of the chain is the one that shows which
        // cookies were carried on.
        const auto last = std::find_if(all.crbegin(), all.crend(),
            [](const HttpRequest &r) { return r.path().startsWith(QLatin1String("/wn")); });
        QCOMPARE(last->header("cookie"), QByteArray("hop=2"));
        QVERIFY(m_log->contains(QStringLiteral("[RB-API] viewer count 302 -> location: /wn1")));
    }
    if (status == 200 && count >= 0)
        QVERIFY(m_log->contains(
            QStringLiteral("[RB-API] viewer count 200 body preview: ") + QString::fromUtf8(body)));
    // Viewer counts never touch the connection status.
    QVERIFY(std::none_of(recorder.statuses.cbegin(), recorder.statuses.cend(),
        [](const ChatStatus &s) { return s.connection == ChatConnection::failed; }));
}

// Runs every timer at 5 ms and ends each connection after one event, so that reconnection,
// heartbeat and viewer count are all busy when stop is called. Afterwards neither a callback nor a
// request may follow.
void TestRumbleChat::nothingAfterStop()
{
    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim::Options simOptions;
    simOptions.eventIntervalMs = 5;
    simOptions.rantEvery = 1;
    simOptions.eventsPerConnection = 1;
    RumbleSim *rumble = RumbleSim::install(sim, simOptions);

    Recorder recorder;
    RumbleChatOptions options = fastOptions(sim.origin());
    options.reconnectDelay = 5ms;
    options.heartbeatInterval = 5ms;
    options.viewerCountInterval = 5ms;
    auto service = makeService(sim.origin() + QStringLiteral("/vabc123-x.html"), recorder, options);
    QCoro::waitFor(service->start());
    // Waits until both the stream and the viewer count have gone round several times, so that stop
    // really interrupts something.
    QTRY_VERIFY_WITH_TIMEOUT(rumble->streamConnections() >= 3 && recorder.viewerCounts.size() >= 3, 15000);

    service->stop();
    const int callbacks = recorder.callbacks();
    // Requests already on the wire when stop was called may still reach the server; let them land.
    QTest::qWait(100);
    // Counted only after the pause, unlike the callbacks, which must be silent from the moment
    // stop returns.
    const qsizetype requests = sim.server().requests().size();
    QTest::qWait(300);
    QCOMPARE(recorder.callbacks(), callbacks);
    QCOMPARE(sim.server().requests().size(), requests);
    QVERIFY(service->isStopped());

    // A stopped client never starts again.
    QCoro::waitFor(service->start());
    QCOMPARE(recorder.callbacks(), callbacks);
}

void TestRumbleChat::stopFromCallbackAndBeforeStart()
{
    PlatformSimulator sim;
    QVERIFY(sim.listen());
    RumbleSim::Options simOptions;
    simOptions.eventIntervalMs = 5;
    simOptions.rantEvery = 1;
    RumbleSim::install(sim, simOptions);

    // Stopped by its owner from inside the first rant's callback.
    RumbleChatService *self = nullptr;
    int rants = 0;
    int statusesAfterStop = 0;
    RumbleChatOptions options = fastOptions(sim.origin());
    options.heartbeatInterval = 5ms;
    options.viewerCountInterval = 5ms;
    RumbleChatService service(
        sim.origin() + QStringLiteral("/vabc123-x.html"), QStringLiteral("vabc123"),
        [&](const Superchat &) {
            ++rants;
            // stop is called while the service is still inside its own callback, and further rants
            // may already be waiting; none of them may be reported.
            self->stop();
        },
        [&](const ChatStatus &) {
            if (self->isStopped())
                ++statusesAfterStop;
        },
        {}, {}, options);
    // Set before start, since the first callbacks come while it runs.
    self = &service;
    QCoro::waitFor(service.start());
    // One rant and no more, although the simulator goes on sending one every 5 ms.
    QTRY_COMPARE_WITH_TIMEOUT(rants, 1, 10000);
    QTest::qWait(100); // requests already on the wire may still land
    const qsizetype requests = sim.server().requests().size();
    QTest::qWait(200);
    QCOMPARE(rants, 1);
    QCOMPARE(statusesAfterStop, 0);
    QCOMPARE(sim.server().requests().size(), requests);

    // Stopped before it ever started: start does nothing at all.
    Recorder recorder;
    auto idle
        = makeService(sim.origin() + QStringLiteral("/vabc123-x.html"), recorder, fastOptions(sim.origin()));
    idle->stop();
    // A second stop must be as harmless as the first.
    idle->stop();
    QCoro::waitFor(idle->start());
    QTest::qWait(100);
    QCOMPARE(recorder.callbacks(), 0);
    // The same simulator is still running, so even the idle service's page request would raise
    // this count.
    QCOMPARE(sim.server().requests().size(), requests);
}

// Nothing here needs a window or the clipboard, so the tests run with a QCoreApplication only.
QTEST_GUILESS_MAIN(TestRumbleChat)
#include "tst_rumblechat.moc"
