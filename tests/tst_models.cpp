/*
 * Checks how text from chat pages and from the user becomes values: amounts with their currency,
 * messages from JSON, stream references from addresses, and also enum names and status copies.
 * Each method ending in _data lists inputs with the expected result, and the method without that
 * ending runs once for each row. The amount rules are checked on their own first, then again
 * through fromScrapedJson, where a given cent count or currency takes precedence. Only
 * streamRefParse changes shared state, the current Config, and it sets the default back when it
 * ends.
 */
#include "ChatStatus.h"
#include "Config.h"
#include "StreamRef.h"
#include "Superchat.h"
#include "TypeError.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::StringLiterals;

class TestModels : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseAmount_data();
    void parseAmount();
    void fromScrapedJson_data();
    void fromScrapedJson();
    void fromScrapedJsonRejectsWrongKinds_data();
    void fromScrapedJsonRejectsWrongKinds();
    void enumNamesRoundTrip();
    void streamRefParse_data();
    void streamRefParse();
    void copyWith();
};

void TestModels::parseAmount_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<double>("value");
    // An empty currency stands for a sign that was not recognised. A bare number or an empty text
    // counts as US dollars instead.
    QTest::addColumn<QString>("currency");

    QTest::newRow("dollar") << "$5.00" << 5.0 << "USD";
    // "CA$" also contains "A$" and "$", so the longest sign has to be tried first or the amount
    // would become Australian or US dollars.
    QTest::newRow("canadian before australian") << "CA$10.00" << 10.0 << "CAD";
    QTest::newRow("australian") << "A$2.00" << 2.0 << "AUD";
    QTest::newRow("new zealand") << "NZ$3.50" << 3.5 << "NZD";
    QTest::newRow("hong kong") << "HK$20.00" << 20.0 << "HKD";
    // A lone comma with two digits after it is the decimal mark, so "10,50" gives 10.5. The blank
    // after the sign is skipped.
    QTest::newRow("real with comma decimals") << "R$ 10,50" << 10.5 << "BRL";
    QTest::newRow("euro with comma decimals") << "€5,00" << 5.0 << "EUR";
    // When both separators occur, the last one is the decimal mark: the comma is dropped and
    // 1234.56 remains.
    QTest::newRow("pound with thousands") << "£1,234.56" << 1234.56 << "GBP";
    QTest::newRow("dollar with thousands") << "$1,000.00" << 1000.0 << "USD";
    QTest::newRow("rupee") << "₹199.00" << 199.0 << "INR";
    QTest::newRow("iso code") << "PHP 250.00" << 250.0 << "PHP";
    QTest::newRow("no symbol") << "100" << 100.0 << "USD";
    QTest::newRow("negative") << "-5" << -5.0 << "USD";
    QTest::newRow("letters only, no currency") << "abc" << 0.0 << "";
    QTest::newRow("empty") << "" << 0.0 << "USD";
    // The sign is recognised although no number follows, so the currency is kept and the value is
    // 0.
    QTest::newRow("lone minus") << "$-" << 0.0 << "USD";
    // The remaining "5-3" is not a number as a whole. The result is 0, not the 5 in front of the
    // minus.
    QTest::newRow("minus inside") << "$5-3" << 0.0 << "USD";
    // A sign the reader does not know is never taken for the dollar: the amount has no currency.
    QTest::newRow("unknown symbol") << "¤7.00" << 7.0 << "";
    QTest::newRow("unknown symbol, whole") << "¤5" << 5.0 << "";
    QTest::newRow("unknown two letters") << "ZZ 5.00" << 5.0 << "";
    // Ends in a dollar sign but has an unknown letter before it, so it must not fall back to the
    // plain "$".
    QTest::newRow("unknown dollar") << "C$5.00" << 5.0 << "";
    QTest::newRow("unknown sign after") << "5,00 kr" << 5.0 << "";
    // Codes are matched in upper case only. Without a known currency the three-decimal rule does
    // not apply either, so "1.500" is read as 1500 and not as 1.5.
    QTest::newRow("lower-case code") << "kwd 1.500" << 1500.0 << "";
    // Only the digits 0 to 9 are read. The sign is the Kuwaiti one accepted further down, but here
    // the result has neither a value nor a currency.
    QTest::newRow("arabic-indic digits") << QStringLiteral("\u0661\u066B\u0665 \u062F.\u0643.") << 0.0 << "";

    // Thousands separators: a lone separator followed by exactly three digits groups thousands.
    QTest::newRow("yen thousands") << "¥1,000" << 1000.0 << "JPY";
    QTest::newRow("dollar thousands") << "$1,000" << 1000.0 << "USD";
    QTest::newRow("won thousands") << "₩10,000" << 10000.0 << "KRW";
    // The rule is the same for a point as for a comma, so "1.500" in euros is 1500.
    QTest::newRow("dotted thousands") << "€1.500" << 1500.0 << "EUR";
    // A number has at most one decimal mark, so a separator that occurs twice can only group
    // thousands.
    QTest::newRow("repeated grouping") << "¥1,000,000" << 1000000.0 << "JPY";
    // The three-digit rule is for a lone separator. Here the comma comes first, so the point is
    // the decimal mark even with three digits after it.
    QTest::newRow("mixed, three decimals") << "1,234.567" << 1234.567 << "USD";
    QTest::newRow("two decimals stay decimals") << "€12,34" << 12.34 << "EUR";
    QTest::newRow("code keeps the thousands rule") << "EUR 1.500" << 1500.0 << "EUR";

    // Currencies with three decimals: a point followed by three digits is the decimal point.
    QTest::newRow("kuwaiti dinar") << "KWD 1.500" << 1.5 << "KWD";
    QTest::newRow("bahraini dinar below one") << "BHD 0.750" << 0.75 << "BHD";
    QTest::newRow("jordanian dinar with thousands") << "JOD 1,234.500" << 1234.5 << "JOD";
    // The decimal mark may also be a comma: "2,500" is 2.5 here, while "$1,000" is a thousand.
    QTest::newRow("tunisian dinar, decimal comma") << "TND 2,500" << 2.5 << "TND";
    QTest::newRow("omani rial, whole") << "OMR 10" << 10.0 << "OMR";
    QTest::newRow("libyan dinar") << "LYD 12.345" << 12.345 << "LYD";
    // Repetition outweighs the three-decimal rule: with two commas both group, which gives 1234567
    // and not 1234.567.
    QTest::newRow("three decimals, repeated grouping") << "KWD 1,234,567" << 1234567.0 << "KWD";

    // Signs YouTube shows for the dinars and the rial, before or after the amount, with or without their
    // dots and the direction marks (U+200F, U+200E) around them.
    QTest::newRow("KD") << "KD 1.500" << 1.5 << "KWD";
    QTest::newRow("KD with thousands") << "KD 1,500.250" << 1500.25 << "KWD";
    // The point after the letters belongs to the sign. If it were counted with the amount, the
    // text would hold two points and look like grouping, giving 2000 instead of 2.
    QTest::newRow("KD, point after") << "KD. 2.000" << 2.0 << "KWD";
    QTest::newRow("kuwaiti arabic, right-to-left mark")
        << QStringLiteral("\u062F.\u0643.\u200F 1.500") << 1.5 << "KWD";
    QTest::newRow("kuwaiti arabic, no mark") << QStringLiteral("\u062F.\u0643. 1.500") << 1.5 << "KWD";
    // The no-break space U+00A0 separates the sign from the amount here, so it has to be skipped
    // like an ordinary blank.
    QTest::newRow("kuwaiti arabic, left-to-right mark")
        << QStringLiteral("\u200E\u062F.\u0643.\u200E\u00A01.500") << 1.5 << "KWD";
    QTest::newRow("kuwaiti arabic, no final dot") << QStringLiteral("\u062F.\u0643 0.750") << 0.75 << "KWD";
    // With the sign at the end, its points follow the number and must not be taken for separators
    // of the amount.
    QTest::newRow("kuwaiti arabic after the amount")
        << QStringLiteral("\u200F1.500 \u062F.\u0643.\u200F") << 1.5 << "KWD";
    QTest::newRow("BD") << "BD 2.500" << 2.5 << "BHD";
    QTest::newRow("BHD") << "BHD 2.500" << 2.5 << "BHD";
    // This sign begins with its point, which therefore stands at the very start of the text,
    // before any digit.
    QTest::newRow("bahraini arabic") << QStringLiteral(".\u062F.\u0628 2.500") << 2.5 << "BHD";
    QTest::newRow("OMR") << "OMR 1.250" << 1.25 << "OMR";
    QTest::newRow("omani arabic") << QStringLiteral("\u0631.\u0639.\u200F 1.250") << 1.25 << "OMR";
    QTest::newRow("JD") << "JD 3.000" << 3.0 << "JOD";
    // Several of these signs begin with the same letter U+062F, and the second one decides: U+0643
    // is KWD, U+0628 BHD, U+0627 JOD, U+062A TND and U+0639 IQD.
    QTest::newRow("jordanian arabic") << QStringLiteral("\u062F.\u0627.\u200F 3.000") << 3.0 << "JOD";
    QTest::newRow("DT") << "DT 4.500" << 4.5 << "TND";
    QTest::newRow("tunisian arabic") << QStringLiteral("\u062F.\u062A.\u200F 4.500") << 4.5 << "TND";
    QTest::newRow("LD") << "LD 5.000" << 5.0 << "LYD";
    QTest::newRow("LYD, grouped and decimal") << "LYD 1,000.500" << 1000.5 << "LYD";
    QTest::newRow("libyan arabic") << QStringLiteral("\u0644.\u062F 5.000") << 5.0 << "LYD";

    // The Iraqi dinar: three decimals by ISO 4217, but YouTube writes it with none, so every separator
    // groups thousands.
    QTest::newRow("IQD thousand") << "IQD 1,000" << 1000.0 << "IQD";
    // The opposite of the Kuwaiti rows: "5.000" is five thousand here, where KWD would give 5.
    QTest::newRow("iraqi dinar, no-break space") << QStringLiteral("IQD\u00A05.000") << 5000.0 << "IQD";
    QTest::newRow("iraqi arabic") << QStringLiteral("\u062F.\u0639.\u200F 25,000") << 25000.0 << "IQD";
    // The yen has no decimals, so the point is dropped even with a single digit after it, and
    // "1.5" becomes 15.
    QTest::newRow("no decimals: every separator groups") << "\u00A51.5" << 15.0 << "JPY";

    // Symbols YouTube shows for currencies other than the US dollar.
    QTest::newRow("mexican peso") << "MX$100.00" << 100.0 << "MXN";
    QTest::newRow("taiwan dollar") << "NT$30.00" << 30.0 << "TWD";
    QTest::newRow("us dollar prefix") << "US$4.99" << 4.99 << "USD";
    QTest::newRow("full-width yen") << "￥846" << 846.0 << "JPY";
    QTest::newRow("yen with its country") << "JP\u00A5500" << 500.0 << "JPY";
    // The two letters change more than the currency. A plain yen sign would group at the point and
    // give 1250, while the yuan has decimals and gives 12.5.
    QTest::newRow("yuan") << "CN\u00A512.50" << 12.5 << "CNY";
    QTest::newRow("euro after the amount") << "5,00\u00A0\u20AC" << 5.0 << "EUR";
    QTest::newRow("won") << "₩5,000" << 5000.0 << "KRW";
    QTest::newRow("peso") << "₱100.00" << 100.0 << "PHP";
    QTest::newRow("shekel") << "₪20.00" << 20.0 << "ILS";
    // The lone-separator rule and a currency without decimals agree here, and both give 20000.
    QTest::newRow("dong") << "₫20.000" << 20000.0 << "VND";
    QTest::newRow("code with no-break space") << QStringLiteral("CZK\u00A020.00") << 20.0 << "CZK";
}

void TestModels::parseAmount()
{
    QFETCH(QString, raw);
    QFETCH(double, value);
    QFETCH(QString, currency);

    const auto [parsedValue, parsedCurrency] = Superchat::_parseAmount(raw);
    // QCOMPARE allows a tiny relative difference between doubles, so 1234.567 need not match to
    // the last bit, while an expected 0 matches nothing but zero.
    QCOMPARE(parsedValue, value);
    QCOMPARE(parsedCurrency, currency);
}

void TestModels::fromScrapedJson_data()
{
    QTest::addColumn<QJsonObject>("map");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("currency");
    // The message type travels as an int, so the enum itself needs no meta-type for the table.
    QTest::addColumn<int>("type");

    // The raw text contradicts the cents on purpose, so reading the wrong source would show up as
    // 99 euros instead of 5 dollars.
    QTest::newRow("cents win over the raw text") << QJsonObject { { u"amountCents"_s, 500 },
        { u"currency"_s, u"USD"_s }, { u"amountRaw"_s, u"€99,00"_s } }
                                                 << 5.0 << "USD" << int(MessageType::superchat);
    // Once the cents are used, the raw text is ignored for the currency too: 250 cents become 2.5
    // USD although the text shows a euro sign.
    QTest::newRow("cents without currency are dollars")
        << QJsonObject { { u"amountCents"_s, 250 }, { u"amountRaw"_s, u"€99,00"_s } } << 2.5 << u"USD"_s
        << int(MessageType::superchat);
    // Zero counts as no cent count at all, so the amount comes from the text.
    QTest::newRow("zero cents parse the raw text")
        << QJsonObject { { u"amountCents"_s, 0 }, { u"amountRaw"_s, u"€5,00"_s } } << 5.0 << u"EUR"_s
        << int(MessageType::superchat);
    // The string "500" is not converted to a number. Unlike a wrong kind in the text fields tested
    // below, it causes no error and the raw text is used.
    QTest::newRow("cents that are not a number parse the raw text")
        << QJsonObject { { u"amountCents"_s, u"500"_s }, { u"amountRaw"_s, u"£2.00"_s } } << 2.0 << u"GBP"_s
        << int(MessageType::superchat);
    QTest::newRow("given currency wins over the parsed one") << QJsonObject { { u"currency"_s, u"EUR"_s },
        { u"amountRaw"_s, u"$5.00"_s } } << 5.0 << u"EUR"_s << int(MessageType::superchat);
    // The given currency has to reach the amount reader and not just replace its result: on its
    // own, "1.500" would be 1500 US dollars.
    QTest::newRow("given three-decimal currency reads the point as decimal")
        << QJsonObject { { u"currency"_s, u"KWD"_s }, { u"amountRaw"_s, u"1.500"_s } } << 1.5 << u"KWD"_s
        << int(MessageType::superchat);
    // Guards against treating this dinar like the Kuwaiti one, which would turn "1.000" into 1.
    QTest::newRow("given iraqi dinar reads every separator as grouping")
        << QJsonObject { { u"currency"_s, u"IQD"_s }, { u"amountRaw"_s, u"1.000"_s } } << 1000.0 << u"IQD"_s
        << int(MessageType::superchat);
    QTest::newRow("unknown sign has no currency") << QJsonObject { { u"amountRaw"_s, u"ZZ 5.00"_s } } << 5.0
                                                  << QString() << int(MessageType::superchat);
    QTest::newRow("sticker") << QJsonObject { { u"type"_s, u"sticker"_s }, { u"amountRaw"_s, u"￥200"_s } }
                             << 200.0 << "JPY" << int(MessageType::sticker);
    // A type that does not match exactly is not an error; the message becomes an ordinary
    // superchat.
    QTest::newRow("type is case-sensitive")
        << QJsonObject { { u"type"_s, u"Sticker"_s }, { u"amountRaw"_s, u"$1.00"_s } } << 1.0 << "USD"
        << int(MessageType::superchat);
}

void TestModels::fromScrapedJson()
{
    QFETCH(QJsonObject, map);
    QFETCH(double, value);
    QFETCH(QString, currency);
    QFETCH(int, type);

    const Superchat chat = Superchat::fromScrapedJson(map, Platform::rumble, QStringLiteral("v6abc12"));
    QCOMPARE(chat.amountValue, value);
    QCOMPARE(chat.currency, currency);
    QCOMPARE(int(chat.type), type);
    // Platform and stream id come from the arguments. No row has them in its map.
    QCOMPARE(chat.platform, Platform::rumble);
    QCOMPARE(chat.streamId, QStringLiteral("v6abc12"));
    QCOMPARE(chat.status, Status::newMsg);
    QVERIFY(chat.receivedAt.isValid());
    // No row gives a time, so it must be filled in from the clock during the call; five seconds
    // leave room for a slow machine.
    QVERIFY(chat.receivedAt.secsTo(QDateTime::currentDateTime()) < 5);
}

void TestModels::fromScrapedJsonRejectsWrongKinds_data()
{
    QTest::addColumn<QJsonObject>("map");
    // Each map holds a single field, so the exception can only come from that one. A missing field
    // is accepted, as the tables above show; one of the wrong kind is refused and not read as
    // empty text.
    QTest::newRow("number as author") << QJsonObject { { u"author"_s, 5 } };
    QTest::newRow("object as message") << QJsonObject { { u"message"_s, QJsonObject {} } };
    QTest::newRow("array as id") << QJsonObject { { u"id"_s, QJsonArray {} } };
    QTest::newRow("bool as currency") << QJsonObject { { u"currency"_s, true } };
}

void TestModels::fromScrapedJsonRejectsWrongKinds()
{
    QFETCH(QJsonObject, map);
    // An exception of an unrelated type fails this check as well, so the error must be a TypeError
    // or derive from it.
    QVERIFY_THROWS_EXCEPTION(
        TypeError, Superchat::fromScrapedJson(map, Platform::youtube, QStringLiteral("x")));
}

void TestModels::enumNamesRoundTrip()
{
    // The values are listed by hand, so a new enumerator is covered only once it is added to these
    // lists.
    for (auto platform : { Platform::youtube, Platform::rumble })
        QCOMPARE(platformFromName(toName(platform)), platform);
    for (auto type : { MessageType::superchat, MessageType::sticker })
        QCOMPARE(messageTypeFromName(toName(type)), type);
    for (auto status : { Status::newMsg, Status::acknowledged, Status::fulfilled })
        QCOMPARE(statusFromName(toName(status)), status);
    // The round trip alone would still pass if both directions changed together, so one spelling
    // is fixed as text here.
    QCOMPARE(toName(Status::newMsg), QStringLiteral("newMsg"));
    // Names are case-sensitive, and an unknown or null name gives no value instead of a default.
    QVERIFY(!statusFromName(QStringLiteral("NewMsg")));
    QVERIFY(!platformFromName(QString()));
}

void TestModels::streamRefParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("platform");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("url");

    // YouTube streams are always expected in this one form, whatever address was entered, so the
    // same id gives the same address.
    const QString watch = QStringLiteral("https://www.youtube.com/watch?v=");
    const int yt = int(Platform::youtube);
    const int rb = int(Platform::rumble);

    QTest::newRow("bare id with spaces")
        << u"  dQw4w9WgXcQ  "_s << true << yt << u"dQw4w9WgXcQ"_s << watch + u"dQw4w9WgXcQ"_s;
    // A video id has exactly eleven characters; this row and the next are one short and one over.
    // The 0 and the empty texts of a refused row are fillers that the test does not compare.
    QTest::newRow("ten characters") << "dQw4w9WgXc" << false << 0 << ""
                                    << "";
    QTest::newRow("twelve characters") << "dQw4w9WgXcQQ" << false << 0 << ""
                                       << "";
    QTest::newRow("empty") << "   " << false << 0 << ""
                           << "";
    // The other parameters are dropped, because the expected address is rebuilt from the id alone.
    QTest::newRow("watch with more parameters")
        << "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s&ab_channel=x" << true << yt << "dQw4w9WgXcQ"
        << watch + u"dQw4w9WgXcQ"_s;
    QTest::newRow("mobile subdomain") << "https://m.youtube.com/watch?v=dQw4w9WgXcQ" << true << yt
                                      << u"dQw4w9WgXcQ"_s << watch + u"dQw4w9WgXcQ"_s;
    QTest::newRow("upper-case host") << "https://WWW.YOUTUBE.COM/watch?v=dQw4w9WgXcQ" << true << yt
                                     << u"dQw4w9WgXcQ"_s << watch + u"dQw4w9WgXcQ"_s;
    // On the main domain the id is taken from the v parameter and not from the path, which is read
    // only for the short links below.
    QTest::newRow("live path without v") << "https://www.youtube.com/live/dQw4w9WgXcQ" << false << 0 << ""
                                         << "";
    QTest::newRow("channel page") << "https://www.youtube.com/@somechannel" << false << 0 << ""
                                  << "";
    QTest::newRow("short link") << "https://youtu.be/dQw4w9WgXcQ" << true << yt << "dQw4w9WgXcQ"
                                << watch + u"dQw4w9WgXcQ"_s;
    // "notanid" has seven characters and cannot be an id, so the v parameter is tried next.
    QTest::newRow("short link falls back to v") << u"https://youtu.be/notanid?v=dQw4w9WgXcQ"_s << true << yt
                                                << u"dQw4w9WgXcQ"_s << watch + u"dQw4w9WgXcQ"_s;
    QTest::newRow("invalid v") << "https://www.youtube.com/watch?v=short" << false << 0 << ""
                               << "";
    QTest::newRow("no scheme") << "www.youtube.com/watch?v=dQw4w9WgXcQ" << false << 0 << ""
                               << "";
    QTest::newRow("other host") << "https://example.com/watch?v=dQw4w9WgXcQ" << false << 0 << ""
                                << "";
    QTest::newRow("bare main domain, http") << u"http://youtube.com/watch?v=dQw4w9WgXcQ"_s << true << yt
                                            << u"dQw4w9WgXcQ"_s << watch + u"dQw4w9WgXcQ"_s;
    QTest::newRow("upper-case scheme") << "HTTPS://music.youtube.com/watch?v=dQw4w9WgXcQ" << true << yt
                                       << u"dQw4w9WgXcQ"_s << watch + u"dQw4w9WgXcQ"_s;
    QTest::newRow("short link subdomain") << u"https://www.youtu.be/dQw4w9WgXcQ"_s << true << yt
                                          << u"dQw4w9WgXcQ"_s << watch + u"dQw4w9WgXcQ"_s;
    QTest::newRow("youtube host with final dot") << "https://www.youtube.com./watch?v=dQw4w9WgXcQ" << true
                                                 << yt << u"dQw4w9WgXcQ"_s << watch + u"dQw4w9WgXcQ"_s;
    QTest::newRow("short link host with final dot")
        << "https://YOUTU.BE./dQw4w9WgXcQ" << true << yt << u"dQw4w9WgXcQ"_s << watch + u"dQw4w9WgXcQ"_s;
    // Removing the final dot must not change which labels are compared: the host still ends in
    // "example.invalid".
    QTest::newRow("youtube look-alike with final dot")
        << "https://youtube.com.example.invalid./watch?v=dQw4w9WgXcQ" << false << 0 << ""
        << "";
    // Hosts are compared label by label, never by substring or prefix.
    QTest::newRow("youtube look-alike prefix")
        << "https://youtube.com.example.invalid/watch?v=dQw4w9WgXcQ" << false << 0 << ""
        << "";
    // As plain text this host ends in "youtube.com", but its label is "notyoutube", so it is
    // another domain.
    QTest::newRow("youtube look-alike suffix")
        << "https://notyoutube.com/watch?v=dQw4w9WgXcQ" << false << 0 << ""
        << "";
    QTest::newRow("short link look-alike") << "https://notyoutu.be/dQw4w9WgXcQ" << false << 0 << ""
                                           << "";
    QTest::newRow("youtube in the path")
        << "https://example.com/youtube.com/watch?v=dQw4w9WgXcQ" << false << 0 << ""
        << "";
    QTest::newRow("other scheme") << "ftp://www.youtube.com/watch?v=dQw4w9WgXcQ" << false << 0 << ""
                                  << "";

    const QString page = QStringLiteral("https://rumble.com/v6abc12-some-title.html");
    // Only the surrounding blanks are removed. Unlike a YouTube address, a Rumble one is kept with
    // its title, because the id alone does not give the page back.
    QTest::newRow("rumble page") << u" "_s + page + u" "_s << true << rb << u"v6abc12"_s << page;
    QTest::newRow("rumble page without title") << "https://rumble.com/v6abc12.html" << true << rb << "v6abc12"
                                               << "https://rumble.com/v6abc12.html";
    // The page name has to begin with "v"; the id is the part before the first dash or before
    // ".html".
    QTest::newRow("rumble page without v") << "https://rumble.com/abc-title.html" << false << 0 << ""
                                           << "";
    QTest::newRow("rumble trailing slash") << "https://rumble.com/v6abc12-title.html/" << false << 0 << ""
                                           << "";
    QTest::newRow("rumble root") << "https://rumble.com/" << false << 0 << ""
                                 << "";
    // The ending is compared with its case, unlike the host name.
    QTest::newRow("rumble upper-case HTML") << "https://rumble.com/v6abc12.HTML" << false << 0 << ""
                                            << "";
    QTest::newRow("rumble popup") << "https://rumble.com/chat/popup/123456" << true << rb << "123456"
                                  << "https://rumble.com/chat/popup/123456";
    // A trailing slash is accepted for the popup and kept in the address, while the same slash
    // after ".html" is refused above.
    QTest::newRow("rumble popup slash") << "https://rumble.com/chat/popup/123456/" << true << rb << "123456"
                                        << "https://rumble.com/chat/popup/123456/";
    QTest::newRow("rumble subdomain, http") << "http://www.rumble.com/v6abc12.html" << true << rb << "v6abc12"
                                            << "http://www.rumble.com/v6abc12.html";
    // Every spelling of the host is kept in its plain form: lower-case, without the final dot of the fully
    // qualified name, so that the configured origins stand in for it.
    QTest::newRow("rumble upper-case host") << "https://RUMBLE.COM/v6abc12.html" << true << rb << "v6abc12"
                                            << "https://rumble.com/v6abc12.html";
    QTest::newRow("rumble host with final dot")
        << "https://rumble.com./v6abc12.html" << true << rb << "v6abc12"
        << "https://rumble.com/v6abc12.html";
    // Only the host is rewritten. The title and the query "?e=1" stay as they were entered.
    QTest::newRow("rumble upper-case host with final dot")
        << "https://RUMBLE.COM./v6abc12-title.html?e=1" << true << rb << "v6abc12"
        << "https://rumble.com/v6abc12-title.html?e=1";
    QTest::newRow("rumble popup, subdomain with final dot")
        << "https://www.rumble.com./chat/popup/123456" << true << rb << "123456"
        << "https://www.rumble.com/chat/popup/123456";
    // Just one final dot belongs to a fully qualified name, so with two of them the host is not
    // recognised.
    QTest::newRow("rumble host with two final dots")
        << "https://rumble.com../v6abc12.html" << false << 0 << ""
        << "";
    QTest::newRow("rumble look-alike with final dot")
        << "https://notrumble.com./v6abc12.html" << false << 0 << ""
        << "";
    QTest::newRow("rumble look-alike suffix") << "https://notrumble.com/v6abc12.html" << false << 0 << ""
                                              << "";
    QTest::newRow("rumble look-alike prefix")
        << "https://rumble.com.evil.test/v6abc12.html" << false << 0 << ""
        << "";
    // Everything before the "@" is a user name. The host of this address is "evil.test".
    QTest::newRow("rumble as user name") << "https://rumble.com@evil.test/v6abc12.html" << false << 0 << ""
                                         << "";
    QTest::newRow("rumble file address") << "file://rumble.com/v6abc12.html" << false << 0 << ""
                                         << "";
}

void TestModels::streamRefParse()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(int, platform);
    QFETCH(QString, id);
    QFETCH(QString, url);

    // Starts each row from the default origins, so the first parse does not depend on what ran
    // before.
    Config::setCurrent(Config {});
    const std::optional<StreamRef> ref = StreamRef::parse(text);
    QCOMPARE(ref.has_value(), accepted);
    // Refused rows end here, and their filler columns are never compared.
    if (!ref)
        return;
    QCOMPARE(int(ref->platform), platform);
    QCOMPARE(ref->id, id);
    QCOMPARE(ref->url, url);

    // The address kept for resuming is the stream's own, whatever origin the platforms are fetched from,
    // and it is taken again as the same stream.
    Config overridden;
    // Nothing is fetched from this address. It only has to differ from the default, so that an
    // origin copied into the result would be noticed.
    overridden.youtubeOrigin = QStringLiteral("http://127.0.0.1:9");
    overridden.rumbleOrigin = QStringLiteral("http://127.0.0.1:9");
    overridden.rumbleOriginOverridden = true;
    Config::setCurrent(overridden);
    // A failed check returns from the function at once, so the default is restored by a guard and
    // not by a last line that might be skipped.
    auto restore = qScopeGuard([] { Config::setCurrent(Config {}); });
    const std::optional<StreamRef> underOverride = StreamRef::parse(text);
    QVERIFY(underOverride);
    QCOMPARE(underOverride->url, url);
    // Feeds the result back in as a resumed stream would be, still under the changed origins. The
    // address must be a fixed point: parsing it gives the same id and address again.
    const std::optional<StreamRef> resumed = StreamRef::parse(underOverride->url);
    QVERIFY(resumed);
    QCOMPARE(resumed->id, id);
    QCOMPARE(resumed->url, url);
}

void TestModels::copyWith()
{
    const ChatStatus initial;
    // A new status starts as connecting, with neither a heartbeat nor a note, before anything has
    // been heard.
    QCOMPARE(initial.connection, ChatConnection::connecting);
    QVERIFY(!initial.lastHeartbeat);
    QVERIFY(!initial.note);

    const QDateTime beat = QDateTime::currentDateTime();
    const ChatStatus noted = initial.copyWith(
        { .connection = ChatConnection::stale, .lastHeartbeat = beat, .note = QStringLiteral("HTTP 500") });
    QCOMPARE(noted.connection, ChatConnection::stale);
    QCOMPARE(noted.lastHeartbeat, beat);
    QCOMPARE(noted.note, QStringLiteral("HTTP 500"));

    // Values not given are kept.
    const ChatStatus kept = noted.copyWith({ .connection = ChatConnection::connected });
    // Only the connection was given. The old note stays even though the status is now connected,
    // so a caller who wants it gone has to say so.
    QCOMPARE(kept.lastHeartbeat, beat);
    QCOMPARE(kept.note, QStringLiteral("HTTP 500"));

    // clearNote wins over a given note.
    const ChatStatus cleared = noted.copyWith({ .note = QStringLiteral("ignored"), .clearNote = true });
    // A note left out means "keep", so an empty optional cannot ask for removal; that is why the
    // separate flag exists. The connection, not given here, is still stale as in noted.
    QVERIFY(!cleared.note);
    QCOMPARE(cleared.connection, ChatConnection::stale);
}

// The values are plain data, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
