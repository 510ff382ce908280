/*
 * Checks the YouTube chat parser and the consent page detector against small hand-written JSON and
 * HTML, simulated poll answers and captured ones. Helpers in the unnamed namespace build answers
 * as raw JSON text and reduce readings to lists or text that can be compared. Most tests are table
 * driven: a _data slot fills rows and its partner fetches them by column name. Two ways of reading
 * an answer meet here, a one-pass reader and one through Qt's JSON, and the later rows hold them
 * to the same result. Time labels depend on the zone pinned during static initialisation, before
 * any test runs.
 */
#include "YouTubeChatParser.h"

#include "LocalZone.h"
#include "TestSupport.h"
#include "YouTubeChatOnDemand.h"
#include "YouTubeChatSim.h"
#include "YouTubeConsent.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Time labels are local times: pin the zone before anything reads it.
const bool utcZone = TestSupport::useUtcAsLocalZone();

// Passed into each reading and expected back as the streamId of the records.
const QString VideoId = QStringLiteral("abcDEF12345");

// The records an answer holding `actions` gives, in order.
QList<Superchat> messagesOf(const QJsonArray &actions)
{
    // Takes the reading that starts from a parsed object, so the one-pass reader plays no part in
    // tests that use this helper.
    const YouTubeChatParser::ChatResponse response = YouTubeChatParser::chatResponseFromJson(
        YouTubeChatSim::pollResponse(actions, QStringLiteral("T1"), true), VideoId);
    QList<Superchat> messages;
    for (const YouTubeChatParser::PaidItem &item : response.paid) {
        // An item without a record is a malformed renderer; it is dropped here, so the list can be
        // shorter than response.paid.
        if (item.message)
            messages.append(*item.message);
    }
    return messages;
}

// Everything a reading of an answer holds but the times of receipt, as one text.
QString describe(const YouTubeChatParser::ChatResponse &response)
{
    // The marker keeps an absent continuation apart from an empty one, which would leave the first
    // part blank.
    QStringList parts { response.continuation.value_or(u"<none>"_s) };
    for (const YouTubeChatParser::PaidItem &item : response.paid) {
        // QJsonObject keeps its keys sorted, so the compact text does not depend on the order in
        // which a reader inserted them. The record counts just as present or absent; a difference
        // in its fields shows up only through scraped. A malformed item reads like: Z {} paid
        // message renderer: "timestampUsec" is not a text none.
        parts << item.id + u' '
                + QString::fromUtf8(QJsonDocument(item.scraped).toJson(QJsonDocument::Compact)) + u' '
                + item.problem + (item.message ? u" record"_s : u" none"_s);
    }
    return parts.join(u'|');
}

// A poll answer holding `actions` (JSON text of a list) and `continuations`.
QByteArray answer(const QByteArray &actions, const QByteArray &continuations = "[]")
{
    // Joined as text, not built from QJsonObject, so that a body can hold what an object would
    // lose: repeated keys, a chosen key order, escapes and exact number spellings. Neither
    // argument is checked, and continuations come before actions.
    return R"({"continuationContents":{"liveChatContinuation":{"continuations":)" + continuations
        + R"(,"actions":)" + actions + "}}}";
}

// A chat item action holding one paid renderer with the members `members` (JSON text without braces).
QByteArray paidAction(const QByteArray &members, bool sticker = false)
{
    // The caller's members go in unchanged, so a row can repeat a key or give it a wrong type. The
    // four closing braces match the renderer, item, action and outer object opened before them.
    return sticker ? R"({"addChatItemAction":{"item":{"liveChatPaidStickerRenderer":{)" + members + "}}}}"
                   : R"({"addChatItemAction":{"item":{"liveChatPaidMessageRenderer":{)" + members + "}}}}";
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot with a partner of the same name plus _data runs once for each row; paidItemsInOrder has
// none and runs once.
class TestYouTubeChatParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractContinuation_data();
    void extractContinuation();
    void extractInitialData_data();
    void extractInitialData();
    void flattenText_data();
    void flattenText();
    void formatTime_data();
    void formatTime();
    void paidRendererFields_data();
    void paidRendererFields();
    void paidItemsInOrder();
    void readsOnlyAJsonObject_data();
    void readsOnlyAJsonObject();
    void onePassReaderAgreesWithQt_data();
    void onePassReaderAgreesWithQt();
    void consentHost_data();
    void consentHost();
    void consentPage_data();
    void consentPage();
};

void TestYouTubeChatParser::extractContinuation_data()
{
    // Columns must be added before the first row, and their names and types must match the QFETCH
    // lines of the partner slot.
    QTest::addColumn<QByteArray>("continuations");
    QTest::addColumn<QString>("token"); // empty: none

    // The keys stand in the reverse of the expected preference, so a reader that took the first
    // one it met would return R instead of I.
    QTest::newRow("invalidation before timed and reload") << QByteArray(
        R"([{"reloadContinuationData":{"continuation":"R"},"timedContinuationData":{"continuation":"T"},)"
        R"("invalidationContinuationData":{"continuation":"I"}}])")
                                                          << "I";
    QTest::newRow("timed before reload") << QByteArray(
        R"([{"reloadContinuationData":{"continuation":"R"},"timedContinuationData":{"continuation":"T"}}])")
                                         << "T";
    QTest::newRow("reload as the last resort")
        << QByteArray(R"([{"reloadContinuationData":{"continuation":"R"}}])") << "R";
    // The number 7 is no object and the token 5 is no text; both are skipped without ending the
    // search, which goes on to T2.
    QTest::newRow("entries that give nothing are passed") << QByteArray(
        R"([7, {"invalidationContinuationData":{"continuation":5}}, {"timedContinuationData":{"continuation":"T2"}}])")
                                                          << "T2";
    QTest::newRow("empty list") << QByteArray("[]") << QString();
    // The token is there, but the object around it is not inside a list, so nothing is taken from
    // it.
    QTest::newRow("not a list") << QByteArray(R"({"timedContinuationData":{"continuation":"T"}})")
                                << QString();
}

void TestYouTubeChatParser::extractContinuation()
{
    QFETCH(QByteArray, continuations);
    QFETCH(QString, token);

    // Initial page data keeps its continuations under contents.liveChatRenderer, unlike the poll
    // answers built by answer(), which use continuationContents.liveChatContinuation.
    const QJsonObject data = TestSupport::parseObject(
        R"({"contents":{"liveChatRenderer":{"continuations":)" + continuations + "}}}");
    // value_or turns a missing token into the empty text that the rows use for none.
    QCOMPARE(YouTubeChatParser::extractContinuation(data).value_or(QString()), token);
}

void TestYouTubeChatParser::extractInitialData_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("found");

    // The nested object matters: cutting the text at the first closing brace would leave
    // {"a":{"b":1}, which does not parse.
    QTest::newRow("one line, spaces around =")
        << QStringLiteral("<script>window[\"ytInitialData\"]  =  {\"a\":{\"b\":1}};</script>") << true;
    // This is valid JSON, yet the line break inside the object makes the search come back with
    // nothing.
    QTest::newRow("object spanning two lines")
        << QStringLiteral("window[\"ytInitialData\"] = {\"a\":\n1};") << false;
    // The assignment is found but its key lacks quotes, so this row gets as far as the JSON parser
    // and logs a parse error.
    QTest::newRow("not JSON") << QStringLiteral("window[\"ytInitialData\"] = {a: 1};") << false;
    // The name alone is not enough; a plain variable is passed over, unlike the
    // window["ytInitialData"] form.
    QTest::newRow("absent") << QStringLiteral("var ytInitialData = {\"a\":1};") << false;
}

void TestYouTubeChatParser::extractInitialData()
{
    QFETCH(QString, html);
    QFETCH(bool, found);

    // ignoreMessage also expects the message: the test fails if it does not arrive. It is
    // therefore set for the one row that reaches the parser with bad JSON, picked by its tag, so
    // renaming that row means changing this line too.
    if (QByteArray(QTest::currentDataTag()) == "not JSON")
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(uR"(^\[YT-API\] ytInitialData parse error: )"_s));
    const std::optional<QJsonObject> data = YouTubeChatParser::extractInitialData(html);
    QCOMPARE(data.has_value(), found);
    if (found)
        QCOMPARE(data->value(QStringLiteral("a")).toObject().value(QStringLiteral("b")).toInt(), 1);
}

void TestYouTubeChatParser::flattenText_data()
{
    QTest::addColumn<QByteArray>("json"); // wrapped as {"v": ...}
    QTest::addColumn<QString>("text");

    QTest::newRow("null") << QByteArray("null") << QString();
    QTest::newRow("plain text") << QByteArray(R"("hi")") << "hi";
    // A number is not turned into its digits; it gives an empty text, as null does.
    QTest::newRow("number") << QByteArray("5") << QString();
    QTest::newRow("simpleText") << QByteArray(R"({"simpleText":"$5.00"})") << "$5.00";
    // An emoji stands as its first shortcut, here :wave: and not :hand:, and the runs are joined
    // without added spaces.
    QTest::newRow("text, emoji, text") << QByteArray(
        R"({"runs":[{"text":"Hi "},{"emoji":{"shortcuts":[":wave:",":hand:"]}},{"text":" there"}]})")
                                       << "Hi :wave: there";
    // An empty shortcut list, a shortcut that is a number, an emoji without a list and a run that
    // is a bare text each add nothing, and the runs after them are still read.
    QTest::newRow("emoji without usable shortcut") << QByteArray(
        R"({"runs":[{"emoji":{"shortcuts":[]}},{"emoji":{"shortcuts":[3]}},{"emoji":{}},"x",{"text":"ok"}]})")
                                                   << "ok";
    QTest::newRow("empty runs") << QByteArray(R"({"runs":[]})") << QString();
    QTest::newRow("other object") << QByteArray(R"({"simpleText":4})") << QString();
}

void TestYouTubeChatParser::flattenText()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, text);
    // parseObject yields an object, so a bare value such as null or 5 is wrapped under "v" and
    // taken out again.
    const QJsonValue value = TestSupport::parseObject("{\"v\":" + json + "}").value(QStringLiteral("v"));
    QCOMPARE(YouTubeChatParser::flattenText(value), text);
}

void TestYouTubeChatParser::formatTime_data()
{
    QTest::addColumn<QString>("usec"); // "<none>": absent
    QTest::addColumn<QString>("timestampText");
    QTest::addColumn<QString>("label");

    // 1704067500 seconds lie 300 past a UTC midnight, hence 00:05, and hour 0 is written as 12 AM.
    QTest::newRow("five past midnight") << "1704067500000000" << QString() << "12:05 AM";
    // 45000 seconds after the same midnight is 12:30; hour 12 stays 12 and turns to PM.
    QTest::newRow("half past noon") << "1704112200000000" << QString() << "12:30 PM";
    // 47279 seconds after midnight is 13:07:59, so the label also shows that seconds are cut off,
    // not rounded up to 1:08.
    QTest::newRow("afternoon, no leading zero") << "1704114479000000" << QString() << "1:07 PM";
    QTest::newRow("before noon") << "1704110340000000" << QString() << "11:59 AM";
    // The given text is returned as it stands, although the microseconds alone would have made
    // 12:05 AM.
    QTest::newRow("timestampText wins") << "1704067500000000"
                                        << "54:29"
                                        << "54:29";
    QTest::newRow("not an integer") << "soon" << QString() << QString();
    QTest::newRow("absent") << "<none>" << QString() << QString();
}

void TestYouTubeChatParser::formatTime()
{
    QFETCH(QString, usec);
    QFETCH(QString, timestampText);
    QFETCH(QString, label);
    // The marker becomes nullopt, so an absent time is tested apart from a text that is not a
    // number.
    const std::optional<QString> micros
        = usec == QLatin1String("<none>") ? std::nullopt : std::optional(usec);
    QCOMPARE(YouTubeChatParser::formatTime(micros, timestampText), label);
}

void TestYouTubeChatParser::paidRendererFields_data()
{
    QTest::addColumn<QByteArray>("changes"); // members merged into a rotation renderer (null removes)
    QTest::addColumn<bool>("sticker");
    QTest::addColumn<int>("reported");
    QTest::addColumn<QString>("colour");     // empty: none
    QTest::addColumn<QString>("stickerUrl"); // empty: none
    QTest::addColumn<QString>("message");    // "<none>": none

    // Takes both fields out of the renderer so that backgroundColor is the one left to read. The
    // trailing comma lets a row append its own member.
    const QByteArray noColours = R"("bodyBackgroundColor":null,"headerBackgroundColor":null,)";
    // 4278239141 is 0xFF00BFA5 in alpha, red, green, blue order: alpha 255 gives 1.00, then 0,
    // 0xBF = 191 and 0xA5 = 165.
    QTest::newRow("backgroundColor when the body colour is absent")
        << QByteArray("{" + noColours + R"("backgroundColor":4278239141})") << false << 1
        << "rgba(0,191,165,1.00)" << QString() << "Cheers";
    // A usable backgroundColor is present, but the body field comes first and is a text, so the
    // record has no colour. Being present settles the choice, not being valid.
    QTest::newRow("first present field decides, even when not an integer")
        << QByteArray(R"({"bodyBackgroundColor":"#00bfa5","backgroundColor":4278239141})") << false << 1
        << QString() << QString() << "Cheers";
    QTest::newRow("fractional number is no colour") << QByteArray(R"({"bodyBackgroundColor":4278239141.5})")
                                                    << false << 1 << QString() << QString() << "Cheers";
    // 2149484773 is 0x801E88E5: alpha 128 of 255 is about 0.502, written with two decimals as
    // 0.50, and the rest is 30, 136, 229.
    QTest::newRow("half alpha") << QByteArray(R"({"bodyBackgroundColor":2149484773})") << false << 1
                                << "rgba(30,136,229,0.50)" << QString() << "Cheers";
    // 4278190080 is 0xFF000000, opaque black; zero in all three channels must still count as a
    // colour.
    QTest::newRow("header colour last")
        << QByteArray(R"({"bodyBackgroundColor":null,"headerBackgroundColor":4278190080})") << false << 1
        << "rgba(0,0,0,1.00)" << QString() << "Cheers";
    // A message that flattens to nothing is reported as absent, not as an empty text.
    QTest::newRow("empty message runs") << QByteArray(R"({"message":{"runs":[]}})") << false << 1
                                        << "rgba(255,202,40,1.00)" << QString() << "<none>";
    // Without a usable id there is no record, so the remaining columns are placeholders that the
    // test does not reach.
    QTest::newRow("no id") << QByteArray(R"({"id":null})") << false << 0 << QString() << QString()
                           << QString();
    QTest::newRow("empty id") << QByteArray(R"({"id":""})") << false << 0 << QString() << QString()
                              << QString();
    // The last thumbnail is taken, and an address starting with // gets https: put before it.
    QTest::newRow("sticker, protocol-relative address")
        << QByteArray(R"({"sticker":{"thumbnails":[{"url":"//a/s72"},{"url":"//a/s144"}]}})") << true << 1
        << "rgba(255,202,40,1.00)"
        << "https://a/s144"
        << "<none>";
    QTest::newRow("sticker, absolute address")
        << QByteArray(R"({"sticker":{"thumbnails":[{"url":"https://b/s72"}]}})") << true << 1
        << "rgba(255,202,40,1.00)"
        << "https://b/s72"
        << "<none>";
    // Just the last thumbnail is looked at; when it has no url, the earlier one is not used in its
    // place.
    QTest::newRow("sticker, last thumbnail without url")
        << QByteArray(R"({"sticker":{"thumbnails":[{"url":"//a/s72"},{"width":144}]}})") << true << 1
        << "rgba(255,202,40,1.00)" << QString() << "<none>";
    // A sticker's message is dropped even when it has text, and an empty sticker object costs the
    // address but not the record.
    QTest::newRow("sticker message ignored")
        << QByteArray(R"({"message":{"runs":[{"text":"hi"}]},"sticker":{}})") << true << 1
        << "rgba(255,202,40,1.00)" << QString() << "<none>";
}

void TestYouTubeChatParser::paidRendererFields()
{
    QFETCH(QByteArray, changes);
    QFETCH(bool, sticker);
    QFETCH(int, reported);
    QFETCH(QString, colour);
    QFETCH(QString, stickerUrl);
    QFETCH(QString, message);

    // Rotation entry 3 is "£20.00" from "Oliver Smith" with the colour 0xFFFFCA28.
    QJsonObject renderer = YouTubeChatSim::paidRenderer(3, QStringLiteral("PAID-1"), 1704067500000000);
    // Sticker rows expect the same 0xFFFFCA28, that is 255, 202, 40, but from backgroundColor, so
    // the value is moved rather than copied.
    if (sticker)
        renderer.insert(
            QStringLiteral("backgroundColor"), renderer.take(QStringLiteral("bodyBackgroundColor")));
    const QJsonObject overrides = TestSupport::parseObject(changes);
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        // Null in a row means remove the member, except for id, where the null itself is put in.
        // The "no id" row thus tests an id of null; a renderer lacking the key is covered in
        // paidItemsInOrder.
        if (it.value().isNull() && it.key() != QLatin1String("id"))
            renderer.remove(it.key());
        else
            renderer.insert(it.key(), it.value());
    }

    const QList<Superchat> chats = messagesOf({ YouTubeChatSim::chatItemAction(renderer, sticker) });
    QCOMPARE(chats.size(), reported);
    // first() needs a non-empty list, and such rows have nothing more to compare.
    if (reported == 0)
        return;
    const Superchat &chat = chats.first();
    QCOMPARE(chat.id, QStringLiteral("PAID-1"));
    QCOMPARE(chat.type, sticker ? MessageType::sticker : MessageType::superchat);
    QCOMPARE(chat.platform, Platform::youtube);
    QCOMPARE(chat.streamId, VideoId);
    QCOMPARE(chat.author, QStringLiteral("Oliver Smith"));
    QCOMPARE(chat.amountRaw, QStringLiteral("\u00A320.00"));
    QCOMPARE(chat.currency, QStringLiteral("GBP"));
    QCOMPARE(chat.timestampLabel, QStringLiteral("12:05 AM"));
    QCOMPARE(chat.primaryColor.value_or(QString()), colour);
    QCOMPARE(chat.stickerUrl.value_or(QString()), stickerUrl);
    // The marker tells a missing message from an empty one, which an empty default would blur.
    QCOMPARE(chat.message.value_or(QStringLiteral("<none>")), message);
}

void TestYouTubeChatParser::paidItemsInOrder()
{
    // Every renderer with an id is listed in the order the answer holds it, ticker copies and replayed
    // actions included; a malformed one is listed without a record and says why.
    const qint64 usec = 1704067500000000;
    // The replayed action below is built as a sticker from rotation entry 8. If the rotation
    // changes, the test stops here instead of failing later for an unclear reason.
    QVERIFY(YouTubeChatSim::isStickerIndex(8));
    const QJsonObject paid = YouTubeChatSim::paidRenderer(0, QStringLiteral("A"), usec);
    const QJsonObject sticker = YouTubeChatSim::paidRenderer(8, QStringLiteral("S"), usec);
    // Lacking the key altogether, this renderer is left out of the list, while the numeric id
    // below is listed with a problem.
    QJsonObject noId = YouTubeChatSim::paidRenderer(1, QStringLiteral("X"), usec);
    noId.remove(QStringLiteral("id"));
    QJsonObject numericId = YouTubeChatSim::paidRenderer(2, QStringLiteral("Y"), usec);
    numericId.insert(QStringLiteral("id"), 12345);
    QJsonObject numericTime = YouTubeChatSim::paidRenderer(3, QStringLiteral("Z"), usec);
    // The value is below 2^53, so the double holds it exactly; what makes the renderer malformed
    // is the JSON type, not the time.
    numericTime.insert(QStringLiteral("timestampUsec"), double(usec));
    const QJsonArray actions {
        YouTubeChatSim::chatItemAction(paid, false),
        YouTubeChatSim::tickerAction(paid, false),
        YouTubeChatSim::replayAction({ YouTubeChatSim::chatItemAction(sticker, true) }),
        YouTubeChatSim::chatItemAction(noId, false),
        YouTubeChatSim::chatItemAction(numericId, false),
        YouTubeChatSim::chatItemAction(numericTime, false),
    };
    // Turned into bytes so that the test goes through readChatResponse, the same entry point that
    // takes a raw body.
    const QByteArray body
        = QJsonDocument(YouTubeChatSim::pollResponse(actions, QStringLiteral("next"), false)).toJson();

    const YouTubeChatParser::ChatResponse response = YouTubeChatParser::readChatResponse(body, VideoId);
    QCOMPARE(response.continuation.value_or(QString()), u"next"_s);
    QStringList ids;
    QStringList problems;
    for (const YouTubeChatParser::PaidItem &item : response.paid) {
        ids.append(item.id);
        problems.append(item.problem);
        // Two rules for each item: it has either a record or a problem, and scraped data exists
        // exactly when there is a record.
        QCOMPARE(item.message.has_value(), item.problem.isEmpty());
        QCOMPARE(item.scraped.isEmpty(), !item.message.has_value());
    }
    // Six actions give five entries: X is missing because it had no id, and Y appears with an
    // empty id because 12345 is not a text.
    QCOMPARE(ids, QStringList({ u"A"_s, u"A"_s, u"S"_s, QString(), u"Z"_s }));
    QCOMPARE(problems,
        QStringList({ QString(), QString(), QString(), uR"(paid message renderer: "id" is not a text)"_s,
            uR"(paid message renderer: "timestampUsec" is not a text)"_s }));
    // The checks above return on a mismatch, so these positions exist and the items that have no
    // problem are known to hold a message.
    QCOMPARE(response.paid.at(1).scraped, response.paid.at(0).scraped); // the ticker's copy
    QCOMPARE(response.paid.at(2).message->type, MessageType::sticker);
    QCOMPARE(response.paid.at(2).message->streamId, VideoId);
}

void TestYouTubeChatParser::readsOnlyAJsonObject_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: read

    // The part after the colon is Qt's own wording for the parse error, so this row depends on it.
    QTest::newRow("not JSON") << QByteArray("<html></html>") << u"invalid JSON: illegal value"_s;
    QTest::newRow("a list") << QByteArray("[]") << u"response is not a JSON object"_s;
    // An object with none of the expected members is a valid answer with no continuation and no
    // paid items, not an error.
    QTest::newRow("an empty object") << QByteArray("{}") << QString();
}

void TestYouTubeChatParser::readsOnlyAJsonObject()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    // Stays empty unless the call throws, so the one comparison at the end catches both a missing
    // exception and an unexpected one.
    QString thrown;
    try {
        const YouTubeChatParser::ChatResponse response = YouTubeChatParser::readChatResponse(body, VideoId);
        QVERIFY(!response.continuation.has_value());
        QVERIFY(response.paid.isEmpty());
    } catch (const std::runtime_error &failure) {
        thrown = QString::fromUtf8(failure.what());
    }
    QCOMPARE(thrown, error);
}

void TestYouTubeChatParser::onePassReaderAgreesWithQt_data()
{
    QTest::addColumn<QByteArray>("body");
    // States which reader is expected to do the work. No row holds the expected reading; the test
    // derives that from Qt's JSON.
    QTest::addColumn<bool>("onePass"); // read by the one-pass reader itself, not left to Qt's JSON

    // Every real capture must take the fast way.
    for (const char *file :
        { "bench_get_live_chat_merged_159_actions.json", "get_live_chat_2023_superchat_zh_tw_dollar.json",
            "pytchat_get_live_chat_2019_superchat_jpy_ticker.json",
            "pytchat_get_live_chat_2019_supersticker_jpy.json",
            "pytchat_get_live_chat_replay_2019_czk.json" }) {
        QTest::newRow(file) << TestSupport::readTestData(u"youtube/"_s + QLatin1String(file)) << true;
    }

    // A complete, well-formed renderer without its braces, shared by several rows below.
    const QByteArray paid
        = R"("id":"P1","authorName":{"simpleText":"Ann"},"purchaseAmountText":{"simpleText":"$5.00"},)"
          R"("timestampUsec":"1704067500000000","bodyBackgroundColor":4278239141)";
    // Mixes a bare number, a token of the wrong type and several usable tokens. The row does not
    // say which one wins, just that both readers must pick the same.
    QTest::newRow("continuations in every shape") << answer("[]",
        R"([7,{"reloadContinuationData":{"continuation":"R"}},{"invalidationContinuationData":)"
        R"({"continuation":5},"timedContinuationData":{"continuation":"T"}},{"timedContinuationData":)"
        R"({"continuation":"T2"}}])") << true;
    QTest::newRow("invalidation and timed data in one entry") << answer("[]",
        R"([{"invalidationContinuationData":{"continuation":"I"},"timedContinuationData":)"
        R"({"continuation":"T"}}])") << true;
    // A reader moving forward through the body meets the actions first here, and must still come
    // away with both the paid item and the token T.
    QTest::newRow("actions before continuations")
        << QByteArray(R"({"continuationContents":{"liveChatContinuation":{"actions":[)" + paidAction(paid)
               + R"(],"continuations":[{"timedContinuationData":{"continuation":"T"}}]}}})")
        << true;
    // One action holds a replay, a ticker and a chat item, the last with both a sticker and a
    // message. QJsonObject sorts its keys and so forgets the order in the body; the one-pass
    // reader has to list the ids in the same order as the Qt reading all the same.
    QTest::newRow("members of an action in any order") << answer(R"([{"replayChatItemAction":{"actions":[)"
        + paidAction(R"("id":"R","message":"x")")
        + R"(]},"addLiveChatTickerItemAction":{"item":{"liveChatTickerPaidMessageItemRenderer":)"
          R"({"showItemEndpoint":{"showLiveChatItemEndpoint":{"renderer":{"liveChatPaidMessageRenderer":)"
          R"({"id":"T"}}}}}}},"addChatItemAction":{"item":{"liveChatPaidStickerRenderer":{"id":"S"},)"
          R"("liveChatPaidMessageRenderer":{"id":"C"}}}}])")
                                                       << true;
    // Covers a plain text, runs with unusable parts, runs that are no list, escapes, and objects
    // where two forms compete, such as simpleText beside runs.
    QTest::newRow("texts in every shape") << answer("["
        + paidAction(R"("id":"A","authorName":"plain","purchaseAmountText":{"runs":[{"text":"$"},)"
                     R"({"emoji":{"shortcuts":[":a:",":b:"]}},{"emoji":{"shortcuts":[3,":c:"]}},)"
                     R"({"text":"1","emoji":{"shortcuts":[":d:"]}},{"text":5},7,{"emoji":{}},)"
                     R"({"text":"\u00a3\n\"q\""}]},"message":{"runs":{"text":"no list"}},)"
                     R"("timestampText":{"simpleText":"1:02","runs":[{"text":"x"}]})")
        + "]") << true;
    // Number spellings that readers may easily treat differently: 4.278239141e9 is the whole
    // number 4278239141, -0.0 is a zero with a sign, 18446744073709551615 is 2^64 - 1 and exceeds
    // a signed 64-bit integer, and 9223372036854775807 is 2^63 - 1, which a double cannot hold
    // exactly.
    QTest::newRow("colours in every shape") << answer("[" + paidAction(paid) + ","
        + paidAction(R"("id":"B","bodyBackgroundColor":null,)"
                     R"("backgroundColor":4.278239141e9)")
        + "," + paidAction(R"("id":"C","bodyBackgroundColor":1.5,"headerBackgroundColor":1)") + ","
        + paidAction(R"("id":"D","moneyChipBackgroundColor":"#fff","headerBackgroundColor":1)") + ","
        + paidAction(R"("id":"E","headerBackgroundColor":-0.0)") + ","
        + paidAction(R"("id":"F","bodyBackgroundColor":18446744073709551615)") + ","
        + paidAction(R"("id":"G","bodyBackgroundColor":9223372036854775807)") + "]")
                                            << true;
    // Besides thumbnails of every kind, S5 has a list where the sticker object belongs, and M1 is
    // a message renderer carrying a sticker member.
    QTest::newRow("stickers in every shape") << answer("["
        + paidAction(R"("id":"S1","sticker":{"thumbnails":[{"url":"//a/72"},{"url":"//a/144"}]})", true) + ","
        + paidAction(R"("id":"S2","sticker":{"thumbnails":[{"url":"//a/72"},{"width":1}]})", true) + ","
        + paidAction(R"("id":"S3","sticker":{"thumbnails":[]})", true) + ","
        + paidAction(R"("id":"S4","sticker":{"thumbnails":[{"url":"https://b"},5]})", true) + ","
        + paidAction(R"("id":"S5","sticker":[],"message":{"simpleText":"dropped"})", true) + ","
        + paidAction(R"("id":"M1","sticker":{"thumbnails":[{"url":"//a/72"}]})") + "]")
                                             << true;
    // The well-formed renderer at the end shows that the malformed ones before it do not stop the
    // reading.
    QTest::newRow("malformed renderers")
        << answer("[" + paidAction(R"("id":5)") + "," + paidAction(R"("id":"")") + ","
               + paidAction(R"("id":null)") + "," + paidAction(R"("id":"T","timestampUsec":1704067500000000)")
               + "," + paidAction(R"("id":"U","timestampUsec":"soon")") + ","
               + paidAction(R"("id":"V","timestampUsec":"-1500")") + "," + paidAction(paid) + "]")
        << true;
    // The escapes spell id and authorName, so keys have to be compared after unescaping; comparing
    // raw bytes would miss both.
    QTest::newRow("escaped keys") << answer("[" + paidAction(R"("\u0069d":"K","author\u004eame":"Esc")")
        + "]") << true;
    // A repeated member that the reader has no use for does not cost the fast way, even when its
    // two values differ in type.
    QTest::newRow("a member passed over twice")
        << answer("[" + paidAction(R"("id":"A","x":1,"x":{"y":2})") + "]") << true;
    // A repeated member that is read makes the one-pass reader give up, which leaves the choice
    // between A and B to Qt's JSON.
    QTest::newRow("a member read twice") << answer("[" + paidAction(R"("id":"A","id":"B")") + "]") << false;
    QTest::newRow("actions twice") << QByteArray(
        R"({"continuationContents":{"liveChatContinuation":{"actions":[)" + paidAction(R"("id":"A")")
        + R"(],"actions":[]}}})") << false;
    QTest::newRow("no chat") << QByteArray(R"({"responseContext":{},"continuationContents":{"other":{}}})")
                             << true;
    QTest::newRow("actions not a list")
        << QByteArray(R"({"continuationContents":{"liveChatContinuation":{"actions":{}}}})") << true;
    QTest::newRow("lone surrogate in a text")
        << answer("[" + paidAction(R"("id":"A","authorName":"\ud800")") + "]") << false;
    // The first object is complete, so the one-pass reader must look past its end before it may
    // report success.
    QTest::newRow("content after the answer") << answer("[]") + "{}" << false;
    // Drops the outermost closing brace, after the chat data itself has been completed.
    QTest::newRow("truncated") << answer("[]").chopped(1) << false;
}

void TestYouTubeChatParser::onePassReaderAgreesWithQt()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, onePass);

    const std::optional<YouTubeChatParser::ChatResponse> fast
        = YouTubeChatParser::detail::readOnDemand(body, VideoId);
    // Checked in both directions: a reader that quietly gave up on a capture would still yield
    // right results through Qt, just not the fast way.
    QCOMPARE(fast.has_value(), onePass);
    // The answer as read through Qt's JSON; the one way in gives the same.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // When Qt rejects the body there is no reading to compare with, so it is enough that the
    // one-pass reader refused it as well.
    if (error.error != QJsonParseError::NoError) {
        QVERIFY(!onePass);
        return;
    }
    const QString expected = describe(YouTubeChatParser::chatResponseFromJson(document.object(), VideoId));
    if (fast)
        QCOMPARE(describe(*fast), expected);
    // Also run when the one-pass reader gave up, which covers the fallback, for example with the
    // repeated id.
    QCOMPARE(describe(YouTubeChatParser::readChatResponse(body, VideoId)), expected);
}

void TestYouTubeChatParser::consentHost_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("consent");

    QTest::newRow("youtube's") << "https://consent.youtube.com/m?continue=x" << true;
    QTest::newRow("google's") << "https://consent.google.com/ml" << true;
    // Host names ignore case, and QUrl gives the host in lower case.
    QTest::newRow("upper case") << "https://CONSENT.YouTube.com/m" << true;
    QTest::newRow("the page itself") << "https://www.youtube.com/live_chat?v=x" << false;
    QTest::newRow("consent only in the path") << "https://www.youtube.com/consent" << false;
    // This row and the next two guard against looser matching: the first label must be exactly
    // consent, not end or begin with it, nor may consent be a later label.
    QTest::newRow("a label ending in consent") << "https://notconsent.youtube.com/m" << false;
    QTest::newRow("a label starting with consent") << "https://consentful.example/m" << false;
    QTest::newRow("consent further down") << "https://www.consent.youtube.com/m" << false;
    // The label consent needs a domain after it; on its own it does not count.
    QTest::newRow("a bare host named consent") << "http://consent/m" << false;
}

void TestYouTubeChatParser::consentHost()
{
    QFETCH(QString, url);
    QFETCH(bool, consent);
    QCOMPARE(YouTubeConsent::isConsentHost(QUrl(url)), consent);
}

void TestYouTubeChatParser::consentPage_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("consent");

    const QString form = QStringLiteral("<html><body><h1>Before you continue to YouTube</h1>"
                                        "<form action=\"https://consent.youtube.com/save\" "
                                        "method=\"POST\"><input type=\"hidden\" name=\"gl\" "
                                        "value=\"DE\"><button>Reject all</button></form></body></html>");
    QTest::newRow("the consent form") << form << true;
    // replace() changes its string in place, so each variant starts from a copy. Both the quote
    // style and the case of the tag must make no difference.
    QTest::newRow("single quotes, upper case")
        << QString(form)
               .replace(QLatin1Char('"'), QLatin1Char('\''))
               .replace(QLatin1String("<form action"), QLatin1String("<FORM ACTION"))
        << true;
    // The form is still complete here; the presence of the initial data alone turns the answer to
    // false.
    QTest::newRow("a page with its data mentions consent")
        << QString(form).append(QStringLiteral("<script>window[\"ytInitialData\"] = {};</script>")) << false;
    // The heading stays the same, so the wording of a page does not decide; the address the form
    // posts to does.
    QTest::newRow("a form posting elsewhere") << QString(form).replace(QLatin1String("consent.youtube.com"),
        QLatin1String("www.youtube.com")) << false;
    QTest::newRow("an empty page") << QString() << false;
}

void TestYouTubeChatParser::consentPage()
{
    QFETCH(QString, html);
    QFETCH(bool, consent);
    QCOMPARE(YouTubeConsent::isConsentPage(html), consent);
}

// Runs the slots under a QCoreApplication, so no display is needed. The class is declared in a
// source file, which is why the moc output is included below it.
QTEST_GUILESS_MAIN(TestYouTubeChatParser)
#include "tst_youtubechatparser.moc"
