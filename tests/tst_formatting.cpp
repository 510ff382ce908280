/*
 * Checks the helpers that turn numbers, connection states, currencies, colours and search matches
 * into what the screen shows, along with the running totals behind the footer. Expected results
 * sit in tables of named rows, and a short test body feeds each row to the helper and compares.
 * The rows gather at boundaries: rounding ties, unit changes, absent against empty values, and
 * letters whose length changes with case. Time is passed in as a fixed value and random amounts
 * come from a fixed seed, so nothing depends on the clock. The footer is tested both by summing a
 * whole list at once and by adding and removing messages one at a time.
 */
#include "FooterTotals.h"
#include "Highlight.h"
#include "MessageColor.h"
#include "NumberText.h"
#include "RowStyle.h"
#include "ScreenText.h"
#include "SidebarText.h"

#include <QTest>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

using Runs = QList<HighlightRun>;
using OptionalColor = std::optional<QColor>;
using OptionalText = std::optional<QString>;
using OptionalCount = std::optional<qint64>;
using OptionalPlatform = std::optional<Platform>;
using OptionalMeta = std::optional<StreamMeta>;

// Qt Test stores table cells by meta-type, and these declarations make the optional types usable
// as columns. Being optional lets a row tell "absent" from "empty" or "zero": OptionalCount(0)
// must give "0 watching", while an empty one must give no viewer text.
Q_DECLARE_METATYPE(OptionalColor)
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalCount)
Q_DECLARE_METATYPE(OptionalPlatform)
Q_DECLARE_METATYPE(OptionalMeta)

namespace {

// Sets only what the totals and the row look depend on; the other fields keep the defaults of
// Superchat. With no status given the message is unread, so footer rows can leave it out.
Superchat paid(double amount, const QString &currency, Status status = Status::newMsg)
{
    Superchat chat;
    chat.amountValue = amount;
    chat.currency = currency;
    chat.status = status;
    return chat;
}

// Writes an expected highlight result compactly. The pieces are taken exactly as listed, with no
// merging of neighbours, because the split into runs is itself under test. The text is read as
// UTF-8, which the Turkish, Greek and Deseret rows need.
Runs runs(std::initializer_list<std::pair<const char *, bool>> pieces)
{
    Runs result;
    for (const auto &[text, highlighted] : pieces)
        result.append({ QString::fromUtf8(text), highlighted });
    return result;
}

// Makes a failed comparison readable: D, a highlighted "an", then iel becomes "D|[an]|iel". Text
// that itself holds brackets or bars could make two different lists look alike, so highlight()
// compares the lists as well.
QString describe(const Runs &list)
{
    QStringList parts;
    for (const HighlightRun &run : list)
        parts.append(run.highlighted ? QLatin1Char('[') + run.text + QLatin1Char(']') : run.text);
    return parts.join(QLatin1Char('|'));
}

} // namespace

// Qt Test finds the slots by name. A slot with a partner ending in _data runs once per row of that
// partner's table, so the two must be renamed together or QFETCH finds no column. The slots
// without a partner, such as statusColors and footerIncremental, run once.
class TestFormatting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void viewers_data();
    void viewers();
    void fixedDecimals_data();
    void fixedDecimals();
    void statusLine_data();
    void statusLine();
    void statusLineShowsTheNoteOnlyWhileConnecting_data();
    void statusLineShowsTheNoteOnlyWhileConnecting();
    void statusColors();
    void streamTitle_data();
    void streamTitle();
    void screenTexts();
    void footerLines_data();
    void footerLines();
    void footerIncremental();
    void currencySymbols_data();
    void currencySymbols();
    void parseRgba_data();
    void parseRgba();
    void rowLook_data();
    void rowLook();
    void highlight_data();
    void highlight();
};

// Counts below 1000 are shown whole; larger ones are divided by a thousand or a million and
// rounded to one decimal. Ties go up, but only when the divided value really is a tie in binary:
// 1250 / 1000 is exactly 1.25 and gives 1.3K.
void TestFormatting::viewers_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << "0";
    QTest::newRow("below a thousand") << qint64(999) << "999";
    QTest::newRow("one thousand") << qint64(1000) << "1.0K";
    QTest::newRow("exact tie goes up") << qint64(1250) << "1.3K";
    // The double nearest to 1.95 lies slightly below it, so rounding to nearest gives 1.9.
    // Rounding in integers, or adding a small bias first, would give 2.0K and fail here.
    QTest::newRow("1.95 is held below the tie") << qint64(1950) << "1.9K";
    QTest::newRow("truncating would differ") << qint64(1499) << "1.5K";
    QTest::newRow("ordinary thousands") << qint64(12345) << "12.3K";
    QTest::newRow("last below the roll-over") << qint64(999949) << "999.9K";
    // The unit is chosen from the raw count, before rounding. 999950 is below a million, so it
    // stays in thousands and rounds to 1000.0K instead of moving on to 1.0M.
    QTest::newRow("rounds up within thousands") << qint64(999950) << "1000.0K";
    QTest::newRow("just below a million") << qint64(999999) << "1000.0K";
    QTest::newRow("one million") << qint64(1000000) << "1.0M";
    QTest::newRow("one and a half million") << qint64(1500000) << "1.5M";
    QTest::newRow("millions round to nearest") << qint64(2549999) << "2.5M";
    QTest::newRow("millions tie goes up") << qint64(2250000) << "2.3M";
}

void TestFormatting::viewers()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(Format::formatViewers(count), text);
}

// Two decimals, with ties away from zero judged on the stored double and not on the decimal as
// typed. 0.125 and 0.375 are exact in binary, so they are true ties and go up; 2.675 is stored
// just below its tie and 12.345 just above, hence 2.67 and 12.35.
void TestFormatting::fixedDecimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << 0.0 << "0.00";
    QTest::newRow("exact tie goes up") << 0.125 << "0.13";
    QTest::newRow("another exact tie") << 0.375 << "0.38";
    QTest::newRow("stored below the tie") << 2.675 << "2.67";
    QTest::newRow("stored above the tie") << 12.345 << "12.35";
    QTest::newRow("no thousands separator") << 1234567.5 << "1234567.50";
    QTest::newRow("negative") << -5.0 << "-5.00";
    // -0.001 rounds to zero, and a plain formatter would keep the sign and print "-0.00". The sign
    // must go once no non-zero digit is left.
    QTest::newRow("negative rounding to zero has no sign") << -0.001 << "0.00";
}

void TestFormatting::fixedDecimals()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(Format::fixedText(value, 2), text);
}

// Each row gives the label alone and the full line, which adds the viewers after a dot with two
// spaces on each side. The age inside the label has single spaces around its dot. In the age
// column -1 stands for no heartbeat and -2 for one that lies in the future.
void TestFormatting::statusLine_data()
{
    QTest::addColumn<ChatConnection>("connection");
    QTest::addColumn<qint64>("heartbeatAgeMs"); // negative: no heartbeat
    QTest::addColumn<OptionalCount>("viewers");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("line");

    const OptionalCount none;
    QTest::newRow("connecting") << ChatConnection::connecting << qint64(-1) << none << "Connecting…"
                                << "Connecting…";
    QTest::newRow("connected without heartbeat")
        << ChatConnection::connected << qint64(-1) << none << "Connected"
        << "Connected";
    QTest::newRow("fresh heartbeat") << ChatConnection::connected << qint64(0) << none << "Connected"
                                     << "Connected";
    // The age is cut to whole seconds before it is compared with 5, so 4999 ms counts as 4 and
    // stays hidden. Rounding to nearest would make it 5 and show "5s ago" too early.
    QTest::newRow("4.999 s truncates to 4")
        << ChatConnection::connected << qint64(4999) << none << "Connected"
        << "Connected";
    QTest::newRow("4 s with viewers")
        << ChatConnection::connected << qint64(4000) << OptionalCount(1000) << "Connected"
        << "Connected  ·  1.0K watching";
    QTest::newRow("5 s") << ChatConnection::connected << qint64(5000) << none << "Connected · 5s ago"
                         << "Connected · 5s ago";
    QTest::newRow("12.9 s truncates")
        << ChatConnection::connected << qint64(12900) << OptionalCount(999) << "Connected · 12s ago"
        << "Connected · 12s ago  ·  999 watching";
    // Ages are counted in seconds only: a minute is 60s, an hour 3600s.
    QTest::newRow("a minute stays seconds")
        << ChatConnection::connected << qint64(60000) << none << "Connected · 60s ago"
        << "Connected · 60s ago";
    QTest::newRow("an hour stays seconds")
        << ChatConnection::connected << qint64(3600000) << none << "Connected · 3600s ago"
        << "Connected · 3600s ago";
    // A heartbeat later than now, as after a clock change, must read as plain "Connected" and
    // never show a negative age.
    QTest::newRow("heartbeat after now") << ChatConnection::connected << qint64(-2) << none << "Connected"
                                         << "Connected";
    // Only the connected state shows an age, so 60 seconds leave no trace here. The viewer count
    // does not depend on the state, and a known count of zero is still shown.
    QTest::newRow("stale, heartbeat ignored")
        << ChatConnection::stale << qint64(60000) << OptionalCount(0) << "Stale"
        << "Stale  ·  0 watching";
    QTest::newRow("reconnecting") << ChatConnection::reconnecting << qint64(-1) << none << "Reconnecting…"
                                  << "Reconnecting…";
    QTest::newRow("ended") << ChatConnection::ended << qint64(-1) << OptionalCount(1500000) << "Stream ended"
                           << "Stream ended  ·  1.5M watching";
    QTest::newRow("failed") << ChatConnection::failed << qint64(-1) << none << "Reconnect failed"
                            << "Reconnect failed";
}

void TestFormatting::statusLine()
{
    QFETCH(ChatConnection, connection);
    QFETCH(qint64, heartbeatAgeMs);
    QFETCH(OptionalCount, viewers);
    QFETCH(QString, label);
    QFETCH(QString, line);

    // The helpers take the current time as an argument, so the ages are exact. Two seconds before
    // midnight also puts the future heartbeat on the next day, at 00:00:28, which would upset a
    // difference taken from times of day alone.
    const QDateTime now(QDate(2024, 3, 1), QTime(23, 59, 58));
    ChatStatus status;
    status.connection = connection;
    // The -2 marker has to be handled apart from the real ages. For -1 neither branch runs and
    // lastHeartbeat keeps its default, which stands for "none yet".
    if (heartbeatAgeMs == -2)
        status.lastHeartbeat = now.addSecs(30);
    else if (heartbeatAgeMs >= 0)
        status.lastHeartbeat = now.addMSecs(-heartbeatAgeMs);

    QCOMPARE(Format::statusLabel(status, now), label);
    QCOMPARE(Format::statusLine(status, viewers, now), line);
}

void TestFormatting::statusLineShowsTheNoteOnlyWhileConnecting_data()
{
    QTest::addColumn<ChatConnection>("connection");
    QTest::addColumn<OptionalCount>("viewers");
    QTest::addColumn<QString>("line");

    // Only a client waiting to try its start again reports "connecting" with a note.
    QTest::newRow("connecting") << ChatConnection::connecting << OptionalCount()
                                << "Connecting… · HTTP 503 loading popout · retrying in 4s";
    QTest::newRow("connecting, with viewers")
        << ChatConnection::connecting << OptionalCount(1200)
        << "Connecting… · HTTP 503 loading popout · retrying in 4s  ·  1.2K watching";
    // Other states keep their notes to themselves, as before.
    QTest::newRow("stale") << ChatConnection::stale << OptionalCount() << "Stale";
    QTest::newRow("failed") << ChatConnection::failed << OptionalCount() << "Reconnect failed";
}

// Every row gets the same note, so the stale and failed rows prove that it is left out and not
// merely missing. While connecting, it comes after the label and before the viewers.
void TestFormatting::statusLineShowsTheNoteOnlyWhileConnecting()
{
    QFETCH(ChatConnection, connection);
    QFETCH(OptionalCount, viewers);
    QFETCH(QString, line);

    const QDateTime now(QDate(2024, 3, 1), QTime(12, 0));
    ChatStatus status;
    status.connection = connection;
    status.note = QStringLiteral("HTTP 503 loading popout \u00B7 retrying in 4s");
    QCOMPARE(Format::statusLine(status, viewers, now), line);
    // The label itself stays the state's own.
    QCOMPARE(Format::statusLabel(status, now).contains(QLatin1String("retrying")), false);
}

// Six states share four colours: connecting matches reconnecting, and stale matches failed. A new
// state needs a line here, since no table lists them.
void TestFormatting::statusColors()
{
    QCOMPARE(Format::statusColor(ChatConnection::connecting), QColor(QStringLiteral("#FF9800")));
    QCOMPARE(Format::statusColor(ChatConnection::connected), QColor(QStringLiteral("#4CAF50")));
    QCOMPARE(Format::statusColor(ChatConnection::stale), QColor(QStringLiteral("#F44336")));
    QCOMPARE(Format::statusColor(ChatConnection::reconnecting), QColor(QStringLiteral("#FF9800")));
    QCOMPARE(Format::statusColor(ChatConnection::ended), QColor(QStringLiteral("#9E9E9E")));
    QCOMPARE(Format::statusColor(ChatConnection::failed), QColor(QStringLiteral("#F44336")));
}

void TestFormatting::streamTitle_data()
{
    QTest::addColumn<Platform>("platform");
    QTest::addColumn<OptionalMeta>("meta");
    QTest::addColumn<QString>("title");

    QTest::newRow("metadata title") << Platform::youtube
                                    << OptionalMeta(StreamMeta { QStringLiteral("Live!") }) << "Live!";
    // What counts is whether a title is present, not whether it has text. A null string given as
    // the title still wins and shows nothing, while StreamMeta {} has no title and falls back to
    // the platform name and the stream id, as missing metadata does.
    QTest::newRow("empty title stays empty")
        << Platform::rumble << OptionalMeta(StreamMeta { QString() }) << "";
    QTest::newRow("metadata without title")
        << Platform::rumble << OptionalMeta(StreamMeta {}) << "Rumble · v4abc";
    QTest::newRow("no metadata") << Platform::youtube << OptionalMeta() << "YouTube · v4abc";
}

void TestFormatting::streamTitle()
{
    QFETCH(Platform, platform);
    QFETCH(OptionalMeta, meta);
    QFETCH(QString, title);
    const StreamRef ref { platform, QStringLiteral("v4abc"), QString() };
    QCOMPARE(Format::streamTitle(ref, meta), title);
}

// Covers the fixed wordings. Only a count of exactly 1 is singular. In an empty list a search text
// takes precedence over the platform filter, so "dan" gives the same sentence with or without a
// platform.
void TestFormatting::screenTexts()
{
    QCOMPARE(Format::matchCountText(0), u"0 matches"_s);
    QCOMPARE(Format::matchCountText(1), u"1 match"_s);
    QCOMPARE(Format::matchCountText(3), u"3 matches"_s);

    QCOMPARE(Format::emptyListText(std::nullopt, QString()), u"No superchats yet. Add a stream to begin."_s);
    QCOMPARE(Format::emptyListText(Platform::youtube, QString()), u"No YouTube superchats yet."_s);
    QCOMPARE(Format::emptyListText(Platform::rumble, QString()), u"No Rumble superchats yet."_s);
    QCOMPARE(Format::emptyListText(Platform::rumble, QStringLiteral("dan")), u"No matches for \"dan\""_s);
    QCOMPARE(Format::emptyListText(std::nullopt, QStringLiteral("dan")), u"No matches for \"dan\""_s);
    QCOMPARE(Format::searchStripText(QStringLiteral("dan")), u"Showing matches for \"dan\""_s);

    // The flag is the present state and the tooltip names what a click would do, so a visible
    // sidebar offers "Hide" and a dark theme offers light mode.
    QCOMPARE(Format::sidebarToggleTooltip(true), u"Hide stream list"_s);
    QCOMPARE(Format::sidebarToggleTooltip(false), u"Show stream list"_s);
    QCOMPARE(Format::themeToggleTooltip(true), u"Switch to light mode"_s);
    QCOMPARE(Format::themeToggleTooltip(false), u"Switch to dark mode"_s);
    // The "v" is added by the helper, so the version is passed without one.
    QCOMPARE(Format::updateBannerText(QStringLiteral("1.2.0")), u"Update available — v1.2.0"_s);
}

void TestFormatting::footerLines_data()
{
    QTest::addColumn<QList<Superchat>>("messages");
    QTest::addColumn<qint64>("viewers");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("others");

    QTest::newRow("nothing tracked") << QList<Superchat>() << qint64(0) << "Chats: 0  ·  $0.00  ·  Viewers: 0"
                                     << "";
    QTest::newRow("dollars only") << QList<Superchat> { paid(20.0, u"USD"_s),
        paid(5.0, u"USD"_s, Status::acknowledged) }
                                  << qint64(1234) << "Chats: 2  ·  $25.00  ·  Viewers: 1.2K"
                                  << "";
    QTest::newRow("dollars and euros")
        << QList<Superchat> { paid(5.0, u"USD"_s), paid(2.5, u"USD"_s), paid(10.0, u"EUR"_s) } << qint64(999)
        << "Chats: 3  ·  $7.50  ·  Viewers: 999"
        << "€10.00";
    // The order follows the codes, CAD, CHF, EUR, and not the order of arrival, the amounts or the
    // symbols. The two euro messages become one entry, 10 + 2 = 12.
    QTest::newRow("other currencies only, in code order") << QList<Superchat> { paid(10.0, u"EUR"_s),
        paid(5.0, u"CAD"_s), paid(12.0, u"CHF"_s),
        paid(2.0, u"EUR"_s) } << qint64(1500000) << "Chats: 4  ·  $0.00  ·  Viewers: 1.5M"
                                                          << "CA$5.00  ·  CHF 12.00  ·  €12.00";
    // Codes are compared exactly, so "usd" gets an entry of its own and adds nothing to the dollar
    // total.
    QTest::newRow("lower-case usd is another currency")
        << QList<Superchat> { paid(3.0, u"usd"_s), paid(1.0, u"USD"_s) } << qint64(0)
        << "Chats: 2  ·  $1.00  ·  Viewers: 0"
        << "usd 3.00";
    QTest::newRow("yen keeps two decimals") << QList<Superchat> { paid(500.0, u"JPY"_s) } << qint64(0)
                                            << u"Chats: 1  ·  $0.00  ·  Viewers: 0"_s << "¥500.00";
    QTest::newRow("a total shows the cents of its stored amount")
        << QList<Superchat> { paid(12.345, u"EUR"_s), paid(2.675, u"GBP"_s), paid(0.125, u"CAD"_s) }
        << qint64(0) << "Chats: 3  ·  $0.00  ·  Viewers: 0"
        << "CA$0.13  ·  €12.35  ·  £2.67";
    // A message without a currency raises the chat count to 3, but its 5.00 appears in neither
    // line.
    QTest::newRow("no currency: a chat, in no total")
        << QList<Superchat> { paid(5.0, QString()), paid(1.5, u"KWD"_s), paid(2.0, u"USD"_s) } << qint64(0)
        << "Chats: 3  ·  $2.00  ·  Viewers: 0"
        << "KWD 1.50";
    // Amounts are summed unrounded and rounded once at the end. Two pounds amounts of 0.005 give
    // 0.01; rounding each of them first would give 0.02.
    QTest::newRow("cents add up exactly") << QList<Superchat> { paid(0.1, u"USD"_s), paid(0.2, u"USD"_s),
        paid(0.005, u"GBP"_s), paid(0.005, u"GBP"_s) }
                                          << qint64(0) << "Chats: 4  ·  $0.30  ·  Viewers: 0"
                                          << "£0.01";
}

void TestFormatting::footerLines()
{
    QFETCH(QList<Superchat>, messages);
    QFETCH(qint64, viewers);
    QFETCH(QString, primary);
    QFETCH(QString, others);

    const FooterTotals totals = FooterTotals::of(messages);
    QCOMPARE(Format::formatPrimaryLine(totals.chatCount(), totals.usdTotal(), viewers), primary);
    QCOMPARE(Format::formatOtherCurrencies(totals.otherTotals()), others);
    // The list of other totals must be empty exactly when its text is, so a caller may test either
    // one to decide whether there is a second line.
    QCOMPARE(totals.otherTotals().isEmpty(), others.isEmpty());

    // The same messages are summed again through pointers, and both overloads must agree. The
    // pointers refer to elements of messages, which must not be changed or detached while they are
    // in use; as_const keeps the loop from detaching it.
    QList<const Superchat *> pointers;
    for (const Superchat &message : std::as_const(messages))
        pointers.append(&message);
    const FooterTotals viaPointers = FooterTotals::of(pointers);
    QCOMPARE(viaPointers.chatCount(), totals.chatCount());
    QCOMPARE(viaPointers.usdTotal(), totals.usdTotal());
    QCOMPARE(viaPointers.otherTotals(), totals.otherTotals());
}

// Seed 7 fixes the amounts and currencies, but std::shuffle may order things differently in
// another standard library. The checks therefore have to hold for whichever messages end up
// removed.
void TestFormatting::footerIncremental()
{
    // A stream of mixed amounts, then removing a shuffled part of them: the running totals must equal
    // summing what is left from scratch, to the bit, and removing everything must leave nothing behind.
    std::mt19937 random(7);
    const QStringList codes { u"USD"_s, u"EUR"_s, u"CAD"_s, u"usd"_s, u"JPY"_s, QString() };
    QList<Superchat> messages;
    for (int i = 0; i < 2000; ++i) {
        // Whole cents from 0.00 to 999.99, most of which have no exact binary form, so a plain
        // double sum would gather rounding errors that removal does not undo.
        const double amount = static_cast<double>(random() % 100000) / 100.0;
        messages.append(paid(amount, codes.at(static_cast<qsizetype>(random() % codes.size()))));
    }
    // Near 1e15 neighbouring doubles are 0.125 apart. A plain running sum would lose single cents
    // while the giant is in it, and taking the giant out again would not bring them back.
    messages.append(paid(1e15, u"USD"_s)); // a garbled giant must not swallow the cents of the others
    messages.append(paid(1e300, u"EUR"_s));

    FooterTotals running;
    for (const Superchat &message : std::as_const(messages))
        running.add(message);

    // Of the 2002 messages the first 1200 after shuffling are removed and 802 stay. Removal thus
    // follows an order unrelated to that of adding, and either giant may fall on either side.
    QList<Superchat> kept = messages;
    std::shuffle(kept.begin(), kept.end(), random);
    const QList<Superchat> removed = kept.mid(0, 1200);
    kept.remove(0, 1200);
    for (const Superchat &message : removed)
        running.remove(message);

    // This sum runs in shuffled order while the running totals were built in arrival order, so
    // they match only if a total does not depend on the order of its amounts.
    const FooterTotals fresh = FooterTotals::of(kept);
    QCOMPARE(running.chatCount(), kept.size());
    QCOMPARE(running.usdTotal(), fresh.usdTotal());
    QCOMPARE(running.otherTotals(), fresh.otherTotals());

    for (const Superchat &message : std::as_const(kept))
        running.remove(message);
    QCOMPARE(running.chatCount(), 0);
    QCOMPARE(running.usdTotal(), 0.0);
    QVERIFY(running.otherTotals().isEmpty());
    QCOMPARE(Format::formatPrimaryLine(running.chatCount(), running.usdTotal(), 0),
        u"Chats: 0  ·  $0.00  ·  Viewers: 0"_s);

    // A currency stays listed while it has a message, even one of zero amount.
    running.add(paid(0.0, u"EUR"_s));
    QCOMPARE(Format::formatOtherCurrencies(running.otherTotals()), u"€0.00"_s);
    running.remove(paid(0.0, u"EUR"_s));
    running.remove(paid(1.0, u"GBP"_s));  // never added: ignored
    running.remove(paid(1.0, QString())); // none without a currency left: ignored
    // The EUR entry must vanish with its last message, and the two ignored removals must not touch
    // the count, which would otherwise drop to -2.
    QCOMPARE(running.chatCount(), 0);
    QVERIFY(running.otherTotals().isEmpty());
}

// The symbol is put directly before the amount. Codes without a symbol of their own therefore
// bring a trailing space, giving "CHF 12.00" beside "€12.00". Lookup is case-sensitive, so "eur"
// is treated as an unknown code.
void TestFormatting::currencySymbols_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("symbol");

    QTest::newRow("EUR") << "EUR"
                         << "€";
    QTest::newRow("GBP") << "GBP"
                         << "£";
    QTest::newRow("JPY") << "JPY"
                         << "¥";
    QTest::newRow("CAD") << "CAD"
                         << "CA$";
    QTest::newRow("AUD") << "AUD"
                         << "A$";
    QTest::newRow("NZD") << "NZD"
                         << "NZ$";
    QTest::newRow("HKD") << "HKD"
                         << "HK$";
    QTest::newRow("INR") << "INR"
                         << "₹";
    QTest::newRow("BRL") << "BRL"
                         << "R$";
    QTest::newRow("other code") << "CHF"
                                << "CHF ";
    QTest::newRow("case-sensitive") << "eur"
                                    << "eur ";
}

void TestFormatting::currencySymbols()
{
    QFETCH(QString, code);
    QFETCH(QString, symbol);
    QCOMPARE(Format::currencySymbol(code), symbol);
}

// An empty result means the text is not a colour the parser accepts, which differs from a valid
// but fully transparent one such as alpha 0. The rows pin down both the loose handling of the rgb
// forms and the strict handling of hex.
void TestFormatting::parseRgba_data()
{
    QTest::addColumn<OptionalText>("text");
    QTest::addColumn<OptionalColor>("color");

    const auto rgba = [](int r, int g, int b, int a = 255) { return OptionalColor(QColor(r, g, b, a)); };
    const OptionalColor none;

    QTest::newRow("absent") << OptionalText() << none;
    QTest::newRow("empty") << OptionalText(u""_s) << none;
    QTest::newRow("blank") << OptionalText(u" \t "_s) << none;
    QTest::newRow("YouTube form") << OptionalText(u"rgba(230,33,23,1.00)"_s) << rgba(230, 33, 23);
    // Alpha is scaled by 255 and rounded: 0.5 gives 127.5 and becomes 128, 0.45 gives 114.75 and
    // becomes 115.
    QTest::newRow("half alpha rounds up") << OptionalText(u"rgba(255,0,0,0.5)"_s) << rgba(255, 0, 0, 128);
    QTest::newRow("alpha 0.45") << OptionalText(u"rgba(1,2,3,0.45)"_s) << rgba(1, 2, 3, 115);
    QTest::newRow("alpha 0") << OptionalText(u"rgba(1,2,3,0)"_s) << rgba(1, 2, 3, 0);
    QTest::newRow("alpha without leading digit") << OptionalText(u"rgba(1,2,3,.5)"_s) << rgba(1, 2, 3, 128);
    // Alpha is not clamped to 1: 2 × 255 = 510, and the low byte of that is 254. The channels
    // follow the same rule below, where 256 becomes 0 and 300 becomes 44.
    QTest::newRow("alpha 2 wraps to low byte") << OptionalText(u"rgba(1,2,3,2)"_s) << rgba(1, 2, 3, 254);
    QTest::newRow("rgb with blanks") << OptionalText(u"rgb(0, 128, 255)"_s) << rgba(0, 128, 255);
    QTest::newRow("rgba with three values") << OptionalText(u"rgba( 4 ,5, 6 )"_s) << rgba(4, 5, 6);
    // The rgb form is searched for inside the text, so a leading "x" and a missing closing
    // parenthesis do no harm. Hex colours must fill the whole text apart from blanks around them.
    QTest::newRow("no closing parenthesis, text before") << OptionalText(u"xrgb(1,2,3"_s) << rgba(1, 2, 3);
    QTest::newRow("channels keep low 8 bits") << OptionalText(u"rgb(255,256,300)"_s) << rgba(255, 0, 44);
    // The low byte must come out right even when the number fits no integer type. Reducing modulo
    // 256 digit by digit does this: the last eight digits decide, and 34567890 leaves 210.
    QTest::newRow("channel longer than 64 bits")
        << OptionalText(u"rgb(123456789012345678901234567890,0,0)"_s) << rgba(210, 0, 0);
    QTest::newRow("alpha of two points") << OptionalText(u"rgba(1,2,3,1.2.3)"_s) << none;
    QTest::newRow("alpha of a point alone") << OptionalText(u"rgba(1,2,3,.)"_s) << none;
    QTest::newRow("capitals") << OptionalText(u"RGB(1,2,3)"_s) << none;
    QTest::newRow("colour name") << OptionalText(u"red"_s) << none;
    QTest::newRow("hsl") << OptionalText(u"hsl(0,100%,50%)"_s) << none;
    QTest::newRow("short hex") << OptionalText(u"#f00"_s) << rgba(255, 0, 0);
    QTest::newRow("six hex digits, blanks around") << OptionalText(u"  #00ff00 "_s) << rgba(0, 255, 0);
    // Eight digits are read as alpha, red, green, blue: 80 is alpha 128, then FF0000 is red. In
    // the next row FF is the alpha and 000080 a dark blue.
    QTest::newRow("eight digits are alpha first") << OptionalText(u"#80FF0000"_s) << rgba(255, 0, 0, 128);
    QTest::newRow("not the CSS order") << OptionalText(u"#FF000080"_s) << rgba(0, 0, 128);
    QTest::newRow("four digits") << OptionalText(u"#abcd"_s) << none;
    QTest::newRow("five digits") << OptionalText(u"#abcde"_s) << none;
    QTest::newRow("seven digits") << OptionalText(u"#abcdef0"_s) << none;
    QTest::newRow("nine digits") << OptionalText(u"#abcdef012"_s) << none;
    QTest::newRow("hex with text after") << OptionalText(u"#f00;"_s) << none;
}

void TestFormatting::parseRgba()
{
    QFETCH(OptionalText, text);
    QFETCH(OptionalColor, color);

    const OptionalColor parsed = Format::parseRgba(text);
    // QCOMPARE leaves the function when it fails, so past this line both sides hold a colour or
    // neither does, and parsed may be dereferenced whenever color is set.
    QCOMPARE(parsed.has_value(), color.has_value());
    if (color)
        QCOMPARE(parsed->rgba(), color->rgba());
}

void TestFormatting::rowLook_data()
{
    QTest::addColumn<Status>("status");
    QTest::addColumn<OptionalText>("primaryColor");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("bar");
    QTest::addColumn<QString>("tooltip");

    const QColor clear(Qt::transparent);
    QColor tintLight(255, 0, 0);
    tintLight.setAlphaF(0.12f);
    QColor tintDark(255, 0, 0);
    tintDark.setAlphaF(0.32f);
    const OptionalText halfRed(QStringLiteral("rgba(255,0,0,0.5)"));

    QTest::newRow("unread, light") << Status::newMsg << halfRed << false << tintLight
                                   << QColor(255, 0, 0, 128) << "Mark read";
    QTest::newRow("unread, dark") << Status::newMsg << halfRed << true << tintDark << QColor(255, 0, 0, 128)
                                  << "Mark read";
    QTest::newRow("unread without colour")
        << Status::newMsg << OptionalText(u"nonsense"_s) << false << clear << clear << u"Mark read"_s;
    QTest::newRow("acknowledged") << Status::acknowledged << halfRed << true << clear << clear
                                  << "Mark unread";
    QTest::newRow("fulfilled") << Status::fulfilled << halfRed << false << clear << clear << "Mark unread";
}

void TestFormatting::rowLook()
{
    QFETCH(Status, status);
    QFETCH(OptionalText, primaryColor);
    QFETCH(bool, dark);
    QFETCH(QColor, background);
    QFETCH(QColor, bar);
    QFETCH(QString, tooltip);

    Superchat message = paid(5.0, QStringLiteral("USD"), status);
    message.primaryColor = primaryColor;
    const Format::RowColors colors = Format::rowColors(message, dark);
    // Compared as 8-bit channels, because the tints are set from floating-point alphas and QColor
    // stores finer steps than the screen value needs.
    QCOMPARE(colors.background.rgba(), background.rgba());
    QCOMPARE(colors.bar.rgba(), bar.rgba());
    QCOMPARE(Format::readToggleTooltip(message), tooltip);
    QCOMPARE(Format::isRead(message), status != Status::newMsg);

    // The placeholders of a message without text.
    message.message = QString();
    QCOMPARE(Format::messageText(message), u"(no message)"_s);
    // The type only chooses the placeholder. A sticker with no text shows "(sticker)", but once it
    // has text, as with "hi" below, the text wins.
    message.type = MessageType::sticker;
    message.message.reset();
    QCOMPARE(Format::messageText(message), u"(sticker)"_s);
    message.message = QStringLiteral("hi");
    QCOMPARE(Format::messageText(message), u"hi"_s);
    QCOMPARE(Format::readTickColor(), QColor(QStringLiteral("#43A047")));
}

// The expected runs split the shown text into matched and unmatched pieces in order, in its
// original case. Empty pieces are left out: a match at the start has no empty run before it, and
// empty text gives no runs at all.
void TestFormatting::highlight_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("query");
    QTest::addColumn<Runs>("expected");

    QTest::newRow("empty query") << "Daniel"
                                 << "" << runs({ { "Daniel", false } });
    QTest::newRow("empty text") << ""
                                << "an" << Runs();
    QTest::newRow("no match") << "Daniel"
                              << "xyz" << runs({ { "Daniel", false } });
    QTest::newRow("keeps the text's case")
        << "Daniel"
        << "AN" << runs({ { "D", false }, { "an", true }, { "iel", false } });
    QTest::newRow("every occurrence, mixed case") << "Anna and ANN"
                                                  << "an"
                                                  << runs({ { "An", true }, { "na ", false }, { "an", true },
                                                         { "d ", false }, { "AN", true }, { "N", false } });
    QTest::newRow("whole text") << "Hello"
                                << "hello" << runs({ { "Hello", true } });
    // The search goes on after the end of a match, and matches that touch stay separate runs.
    // "aaaa" gives two, and "aaa" gives one with a single "a" left over, not two overlapping ones.
    QTest::newRow("no overlaps, even count") << "aaaa"
                                             << "aa" << runs({ { "aa", true }, { "aa", true } });
    QTest::newRow("no overlaps, odd count") << "aaa"
                                            << "aa" << runs({ { "aa", true }, { "a", false } });
    QTest::newRow("match at the end") << "go team"
                                      << "TEAM" << runs({ { "go ", false }, { "team", true } });
    QTest::newRow("inside the placeholder")
        << "(no message)"
        << "no" << runs({ { "(", false }, { "no", true }, { " message)", false } });
    QTest::newRow("query longer than text") << "ab"
                                            << "abc" << runs({ { "ab", false } });
    // İ lowers to two characters; positions must still line up with the shown text.
    QTest::newRow("length-changing capital") << "İstanbul İzmir"
                                             << "izmir" << runs({ { "İstanbul İzmir", false } });
    // Each İ lowers to two UTF-16 units, so in a fully lowered copy "bob" starts at 5, while in
    // the shown text it starts at 3. Using the lowered position would cut the text in the wrong
    // place.
    QTest::newRow("after a length-changing capital") << "İİ bob"
                                                     << "BOB" << runs({ { "İİ ", false }, { "bob", true } });
    QTest::newRow("non-Latin case") << "ΣΟΦΙΑ σοφια"
                                    << "σοφ"
                                    << runs({ { "ΣΟΦ", true }, { "ΙΑ ", false }, { "σοφ", true },
                                           { "ια", false } });
    // These letters take two UTF-16 units each, so case must be folded by whole code point, and
    // the run must hold both halves of the pair.
    QTest::newRow("outside the basic plane")
        << "x𐐀y"
        << "𐐨" << runs({ { "x", false }, { "𐐀", true }, { "y", false } });
}

void TestFormatting::highlight()
{
    QFETCH(QString, text);
    QFETCH(QString, query);
    QFETCH(Runs, expected);

    const Runs actual = Format::highlightRuns(text, query);
    // The readable form is compared first, so that a failure prints the pieces instead of just
    // saying that two lists differ.
    QCOMPARE(describe(actual), describe(expected));
    QCOMPARE(actual, expected);
    // Joining the runs must give back the text exactly, so highlighting can never drop, repeat or
    // re-case a character, whatever the query.
    QString joined;
    for (const HighlightRun &run : actual)
        joined += run.text;
    QCOMPARE(joined, text);
    // The filter and the highlighter must agree, or a row could be listed with nothing marked. The
    // empty query is the exception: each text contains it, yet nothing is highlighted.
    QCOMPARE(Format::containsIgnoringCase(text, query),
        query.isEmpty()
            || std::any_of(actual.cbegin(), actual.cend(), [](const auto &run) { return run.highlighted; }));
}

// Runs with a core application only, since building colours and strings needs no window system.
// The moc output is included after it because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
