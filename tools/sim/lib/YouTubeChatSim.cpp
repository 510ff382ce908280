/*
 * Plays YouTube's live chat: the pop-out page hands out a first continuation token, and each
 * accepted poll trades a token for chat actions and the next token. A token stands for a video and
 * a step, the index of the next paid message, kept in m_tokens. Paid messages are computed from
 * their index rather than stored, so a repeat has the same id and amount. Faults come from the
 * simulator's FaultPlan and are taken once per request. Paid messages enter the served log after
 * their answer was sent, not when they are built.
 */
#include "YouTubeChatSim.h"

#include "ConsentWall.h"
#include "FaultAnswers.h"
#include "PlatformSimulator.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

namespace {

// One entry of the table below. A null message and an empty one must stay distinct:
// isStickerIndex() tests the pointer, while paidRenderer() tests the text. The colour is 64 bits
// wide because a value such as 0xFF1E88E5 does not fit a signed 32-bit int.
struct PaidTemplate
{
    const char16_t *amount;
    const char16_t *author;
    const char16_t *message; // nullptr: a sticker; empty: a paid message without text
    qint64 colour;           // ARGB, as YouTube sends it
};

// The rotation of paid messages: the currencies and shapes the client must read.
constexpr PaidTemplate Rotation[] = {
    { u"$5.00", u"Ada Lovelace", u"Great stream! ", 0xFF1E88E5 },
    { u"CA$10.00", u"Maple Viewer", u"Hello from Toronto", 0xFF00E5FF },
    { u"\u20AC2.00", u"Jeanne Dupont", u"", 0xFF1DE9B6 },
    { u"\u00A320.00", u"Oliver Smith", u"Cheers", 0xFFFFCA28 },
    { u"\uFFE51,000", u"\u4E5D\u5341\u4E5D \u4E07", u"\u3053\u3093\u306B\u3061\u306F", 0xFFF57C00 },
    { u"\u20A910,000", u"\uAE40\uBBFC\uC900", u"\uC548\uB155\uD558\uC138\uC694", 0xFFE91E63 },
    { u"R$25,00", u"Jo\u00E3o Silva", u"Ol\u00E1 do Brasil", 0xFFE62117 },
    { u"CZK\u00A0100.00", u"Svatopluk \u010Cech", u"Ahoj z Prahy", 0xFF1565C0 },
    { u"\uFFE5200", u"\u308A\u304A", nullptr, 0xFF00B8D4 },
    { u"$4.99", u"Sticker Fan", nullptr, 0xFF00E5FF },
};
// Indexes wrap at this size, so paid message 12 uses entry 2. Some positions matter elsewhere:
// entry 0 gets the emoji, entry 3 is the valid message after a malformed one, and entry 8 is the
// sticker with the protocol-relative address. Reordering the table means adjusting those places.
constexpr int RotationSize = int(std::size(Rotation));

QString text(const char16_t *value)
{
    return QString::fromUtf16(value);
}

QJsonObject simpleText(const QString &value)
{
    return QJsonObject { { QStringLiteral("simpleText"), value } };
}

QJsonObject runs(const QJsonArray &list)
{
    return QJsonObject { { QStringLiteral("runs"), list } };
}

QJsonObject textRun(const QString &value)
{
    return QJsonObject { { QStringLiteral("text"), value } };
}

QJsonObject emojiRun(const QString &id, const QString &shortcut)
{
    return QJsonObject { { QStringLiteral("emoji"),
        QJsonObject { { QStringLiteral("emojiId"), id },
            { QStringLiteral("shortcuts"), QJsonArray { shortcut } },
            { QStringLiteral("isCustomEmoji"), false } } } };
}

QJsonObject thumbnail(const QString &url, int size)
{
    return QJsonObject { { QStringLiteral("url"), url }, { QStringLiteral("width"), size },
        { QStringLiteral("height"), size } };
}

QJsonObject authorPhoto()
{
    return QJsonObject { { QStringLiteral("thumbnails"),
        QJsonArray {
            thumbnail(QStringLiteral("https://yt3.ggpht.com/sim/s32-c-k-no-mo-rj-c0xffffff/photo.jpg"), 32),
            thumbnail(
                QStringLiteral("https://yt3.ggpht.com/sim/s64-c-k-no-mo-rj-c0xffffff/photo.jpg"), 64) } } };
}

// The status appears twice for the client, as the HTTP status and as "code" in the body, so
// callers pass the same number to both.
QByteArray errorBody(int status, const QString &message, const QString &state)
{
    const QJsonObject error { { QStringLiteral("error"),
        QJsonObject { { QStringLiteral("code"), status }, { QStringLiteral("message"), message },
            { QStringLiteral("status"), state } } } };
    return QJsonDocument(error).toJson(QJsonDocument::Compact);
}

const HttpHeaders JsonHeaders { { "Content-Type", "application/json; charset=UTF-8" } };
const HttpHeaders HtmlHeaders { { "Content-Type", "text/html; charset=utf-8" } };

// The error answer of the poll endpoint, as Google's APIs write it.
HttpAnswer pollError(int status)
{
    // Only the number varies: a 503 carries code 503 with the same message and state as a 500.
    return HttpAnswer { status,
        errorBody(status, QStringLiteral("Internal error encountered."), QStringLiteral("INTERNAL")),
        JsonHeaders };
}

FaultSpec faultSpec(
    SimEndpoint endpoint, FaultKind kind, int count = 0, int number = -1, const QString &word = {})
{
    FaultSpec spec;
    spec.endpoint = endpoint;
    spec.kind = kind;
    spec.count = count;
    spec.number = number;
    spec.word = word;
    return spec;
}

// The clock has millisecond resolution, so the last three digits are zeros and messages built
// within one millisecond share a timestamp.
qint64 nowUsec()
{
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

} // namespace

// The clock starts with the module, not with a stream's first poll. Live paid messages fall due on
// this one clock for all videos, so a client that connects late finds a backlog.
YouTubeChatSim::YouTubeChatSim(PlatformSimulator &simulator, Mode mode)
    : QObject(&simulator)
    , m_simulator(simulator)
    , m_mode(mode)
{
    m_clock.start();
}

YouTubeChatSim *YouTubeChatSim::install(PlatformSimulator &simulator, Mode mode)
{
    auto *module = new YouTubeChatSim(simulator, mode);
    // The route can be called after the module is destroyed; the guard then makes it decline the
    // request.
    QPointer<YouTubeChatSim> guard(module);
    simulator.addRoute([guard](const HttpRequest &request, HttpResponder *responder) {
        return guard && guard->handle(request, responder);
    });
    return module;
}

// The path alone decides whether a request belongs here. A wrong method or a bad parameter on
// these two paths is still answered, with an error, and not offered to other routes.
bool YouTubeChatSim::handle(const HttpRequest &request, HttpResponder *responder)
{
    const QString path = request.path();
    if (path == QLatin1String("/live_chat")) {
        servePopout(request, responder);
        return true;
    }
    if (path == QLatin1String("/youtubei/v1/live_chat/get_live_chat")) {
        servePoll(request, responder);
        return true;
    }
    return false;
}

// Replaces the pop-out page's faults in the plan instead of adding to them. servePopout()
// translates the kinds back into a PageFault when it builds the page.
void YouTubeChatSim::setPageFault(PageFault fault)
{
    FaultPlan &plan = m_simulator.faults();
    plan.clear(SimEndpoint::youtubePage);
    const auto add = [&plan](FaultKind kind, int number = -1) {
        plan.add(faultSpec(SimEndpoint::youtubePage, kind, 0, number));
    };
    switch (fault) {
    case PageFault::none:
        break;
    case PageFault::notFound:
        add(FaultKind::status, 404);
        break;
    case PageFault::noInitialData:
        add(FaultKind::noData);
        break;
    case PageFault::continuationMissing:
        add(FaultKind::noContinuation);
        break;
    case PageFault::continuationEmpty:
        add(FaultKind::emptyContinuation);
        break;
    case PageFault::initialDataNotJson:
        add(FaultKind::malformed);
        break;
    }
}

// Adds to the plan without clearing it, so several calls can script a sequence of failures. The
// status argument matters for serverError alone.
void YouTubeChatSim::scriptPollFault(PollFault fault, int count, int status)
{
    if (count <= 0)
        return;
    FaultSpec spec = faultSpec(SimEndpoint::youtubePoll, FaultKind::status, count);
    switch (fault) {
    case PollFault::serverError:
        spec.number = status;
        break;
    case PollFault::hang:
        spec.kind = FaultKind::hang;
        break;
    case PollFault::notJson:
        spec.kind = FaultKind::malformed;
        break;
    case PollFault::drop:
        spec.kind = FaultKind::drop;
        break;
    case PollFault::wrongShapeId:
        spec.kind = FaultKind::wrongKind;
        // The word tells answerFor() which field of the extra message to spoil.
        spec.word = QStringLiteral("id");
        break;
    case PollFault::wrongShapeTimestamp:
        spec.kind = FaultKind::wrongKind;
        spec.word = QStringLiteral("timestamp");
        break;
    }
    m_simulator.faults().add(spec);
}

// Checks the request, then lets a fault take over the answer completely, and otherwise builds a
// page that may have a fault inside it.
void YouTubeChatSim::servePopout(const HttpRequest &request, HttpResponder *responder)
{
    const QString videoId = request.query().queryItemValue(QStringLiteral("v"));
    // A YouTube video id has 11 characters. The test precedes take(), so a bad address uses up no
    // fault.
    if (request.method != "GET" || videoId.size() != 11) {
        responder->send(404, "<html><body>404 Not Found</body></html>", { { "Content-Type", "text/html" } });
        return;
    }
    const std::optional<FaultSpec> fault
        = m_simulator.faults().take(SimEndpoint::youtubePage, { videoId }, ConsentWall::appliesTo(request));
    if (fault && fault->kind == FaultKind::consent) {
        ConsentWall::answer(fault->word, request, responder);
        return;
    }
    if (fault && FaultAnswers::answerShared(*fault, request, responder))
        return;

    // These kinds spoil the content of the page, so they are handed to popoutPage(). For the rest
    // the page stays normal and the fault goes to send() with it.
    PageFault pageFault = PageFault::none;
    if (fault) {
        switch (fault->kind) {
        case FaultKind::noData:
            pageFault = PageFault::noInitialData;
            break;
        case FaultKind::noContinuation:
            pageFault = PageFault::continuationMissing;
            break;
        case FaultKind::emptyContinuation:
            pageFault = PageFault::continuationEmpty;
            break;
        case FaultKind::malformed:
            pageFault = PageFault::initialDataNotJson;
            break;
        default:
            break;
        }
    }
    // A page load starts at step 0. A client that reloads the page therefore meets the earlier
    // paid messages again, under the same ids, and has to recognise them.
    const QString token = issueToken(videoId, 0);
    FaultAnswers::send(responder, { 200, popoutPage(token, pageFault), HtmlHeaders }, fault);
}

// Builds the renderer as JSON and embeds it in a script, where the client has to find it. The
// continuation faults differ in kind: one leaves out the whole "continuations" list, the other
// keeps it with an empty token. With noInitialData the script holding the data is left out while
// the rest of the page stays.
QByteArray YouTubeChatSim::popoutPage(const QString &token, PageFault fault)
{
    QJsonObject renderer;
    if (fault != PageFault::continuationMissing) {
        const QJsonObject invalidation {
            { QStringLiteral("invalidationId"),
                QJsonObject { { QStringLiteral("objectSource"), 1056 },
                    { QStringLiteral("topic"), QStringLiteral("chat~sim~1") } } },
            { QStringLiteral("timeoutMs"), 10000 },
            { QStringLiteral("continuation"), fault == PageFault::continuationEmpty ? QString() : token }
        };
        renderer.insert(QStringLiteral("continuations"),
            QJsonArray { QJsonObject { { QStringLiteral("invalidationContinuationData"), invalidation } } });
    }
    // The view switch carries reload tokens, which are not for polling.
    const auto menuItem = [](const QString &title, bool selected) {
        return QJsonObject { { QStringLiteral("title"), title }, { QStringLiteral("selected"), selected },
            { QStringLiteral("continuation"),
                QJsonObject { { QStringLiteral("reloadContinuationData"),
                    QJsonObject {
                        { QStringLiteral("continuation"), QStringLiteral("reload-") + title } } } } } };
    };
    renderer.insert(QStringLiteral("header"),
        QJsonObject { { QStringLiteral("liveChatHeaderRenderer"),
            QJsonObject { { QStringLiteral("viewSelector"),
                QJsonObject { { QStringLiteral("sortFilterSubMenuRenderer"),
                    QJsonObject { { QStringLiteral("subMenuItems"),
                        QJsonArray { menuItem(QStringLiteral("Top chat"), true),
                            menuItem(QStringLiteral("Live chat"), false) } } } } } } } } });
    // The page already shows one plain message. It is not a paid one, so the page has nothing to
    // record in the served log.
    renderer.insert(QStringLiteral("actions"),
        QJsonArray { textMessageAction(QStringLiteral("sim-initial-1"), QStringLiteral("Early Viewer"),
            QStringLiteral("first!"), nowUsec()) });
    renderer.insert(QStringLiteral("isReplay"), false);
    const QJsonObject data { { QStringLiteral("responseContext"), QJsonObject {} },
        { QStringLiteral("contents"), QJsonObject { { QStringLiteral("liveChatRenderer"), renderer } } } };

    QByteArray page
        = "<!DOCTYPE html><html lang=\"en\" dir=\"ltr\"><head><meta charset=\"utf-8\">"
          "<title>live_chat</title>\n<script nonce=\"sim\">var ytcfg = {d: function() {}};</script>\n"
          "</head><body>\n<yt-live-chat-app></yt-live-chat-app>\n";
    if (fault == PageFault::initialDataNotJson) {
        // The data cut off in the middle of a member, still closed by "};" on the same line.
        const QByteArray json = QJsonDocument(data).toJson(QJsonDocument::Compact);
        page += "<script nonce=\"sim\">window[\"ytInitialData\"] = " + json.left(json.size() / 2)
            + "\"};</script>\n";
    } else if (fault != PageFault::noInitialData) {
        page += "<script nonce=\"sim\">window[\"ytInitialData\"] = "
            + QJsonDocument(data).toJson(QJsonDocument::Compact) + ";</script>\n";
    }
    page += "<script nonce=\"sim\">if (window.ytcsi) {window.ytcsi.tick(\"pdr\", null, '');}</script>\n"
            "</body></html>\n";
    return page;
}

// Returns status 0 and fills *info when the poll is acceptable; otherwise it returns the error to
// send and leaves *info alone. The first failed check decides the answer, so a POST with neither
// key nor headers gets the 403 about the key.
std::pair<int, QString> YouTubeChatSim::checkPoll(const HttpRequest &request, TokenInfo *info) const
{
    if (request.method != "POST")
        return { 400, QStringLiteral("Method not allowed.") };
    const QString key = request.query().queryItemValue(QStringLiteral("key"));
    if (key.isEmpty())
        return { 403, QStringLiteral("The request is missing a valid API key.") };
    // With no expected key any key of 39 characters passes; with one set, the length no longer
    // counts and the key must match exactly.
    if (m_expectedKey.isEmpty() ? key.size() != 39 : key != m_expectedKey)
        return { 400, QStringLiteral("API key not valid. Please pass a valid API key.") };

    // Origin and Referer are compared with the Host header of the same request, so the check works
    // on whatever port the simulator listens.
    const QByteArray origin = "http://" + request.header("host");
    if (!request.header("content-type").startsWith("application/json")
        || request.header("x-youtube-client-name") != "1"
        || request.header("x-youtube-client-version").isEmpty() || request.header("origin") != origin
        || !request.header("referer").startsWith(origin + "/watch?v="))
        return { 400, QStringLiteral("Precondition check failed.") };

    // A body that is not JSON gives an empty object here. The client name and token then come out
    // empty, and the test below rejects the poll without a separate parse check.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonObject client
        = body.value(QStringLiteral("context")).toObject().value(QStringLiteral("client")).toObject();
    const QString token = body.value(QStringLiteral("continuation")).toString();
    // Looking a token up does not use it up. A client whose poll failed can send the same token
    // again and get the paid messages it missed.
    if (client.value(QStringLiteral("clientName")).toString() != QLatin1String("WEB")
        || !m_tokens.contains(token))
        return { 400, QStringLiteral("Request contains an invalid argument.") };
    *info = m_tokens.value(token);
    return { 0, {} };
}

// Validates the poll, takes a fault, builds the answer and delivers it now or after m_delay. The
// list of paid messages travels beside the answer so that delivery can record exactly what that
// answer contained.
void YouTubeChatSim::servePoll(const HttpRequest &request, HttpResponder *responder)
{
    TokenInfo info;
    const auto [status, message] = checkPoll(request, &info);
    if (status != 0) {
        // Returning here keeps a rejected poll out of m_polls and leaves the scripted faults for
        // the polls that pass.
        ++m_rejected;
        const QString state
            = status == 403 ? QStringLiteral("PERMISSION_DENIED") : QStringLiteral("INVALID_ARGUMENT");
        responder->send(status, errorBody(status, message, state), JsonHeaders);
        return;
    }
    ++m_polls;

    const std::optional<FaultSpec> fault
        = m_simulator.faults().take(SimEndpoint::youtubePoll, { info.videoId });
    // These faults need no chat answer, so none is built and no new token is issued. Status faults
    // are not among them, because their body follows the API's error format and they obey the
    // delay below.
    if (fault
        && (fault->kind == FaultKind::hang || fault->kind == FaultKind::drop
            || fault->kind == FaultKind::redirect)) {
        FaultAnswers::answerShared(*fault, request, responder);
        return;
    }
    HttpAnswer answer { 200, {}, JsonHeaders };
    // Stays empty for status and malformed faults, so sending those successfully records nothing.
    QList<ServedMessage> paid;
    if (fault && fault->kind == FaultKind::status) {
        answer = pollError(fault->number);
    } else if (fault && fault->kind == FaultKind::malformed) {
        answer = { 200, "<html><body>Sorry, something went wrong.</body></html>", HtmlHeaders };
    } else {
        // Just a wrong-kind fault passes its word on; an empty word means no spoiled message is
        // added.
        PollAnswer built
            = answerFor(info, fault && fault->kind == FaultKind::wrongKind ? fault->word : QString());
        answer.body = std::move(built.body);
        paid = std::move(built.paid);
    }

    // Captures copies because the call may come from the timer, after this function has returned.
    // The paid messages count as served only when send() reports success.
    const auto deliver = [this, answer, paid, fault](HttpResponder *to) {
        if (FaultAnswers::send(to, answer, fault))
            recordServed(paid);
    };
    if (m_delay.count() <= 0) {
        deliver(responder);
        return;
    }
    // Either object can disappear during the delay. Using the responder as the timer's context
    // cancels the call with it, and the guards cover the module as well. The answer was built
    // before the wait, so the delay does not change which messages it holds.
    QPointer<HttpResponder> later(responder);
    QPointer<YouTubeChatSim> self(this);
    QTimer::singleShot(m_delay, responder, [later, self, deliver] {
        if (later && self)
            deliver(later);
    });
}

// Collects the actions from info.step onwards and issues a token for where the next poll
// continues. In deterministic mode one step is one poll; in live mode the step moves by as many
// paid messages as were sent, possibly none. Everything paidFor() builds also lands in the
// returned paid list, repeats included, since the served log sorts out ids it knows.
YouTubeChatSim::PollAnswer YouTubeChatSim::answerFor(const TokenInfo &info, const QString &wrongKind)
{
    QJsonArray actions;
    QList<ServedMessage> paid;
    int nextStep = info.step + 1;
    // The fixed base makes a deterministic step carry the same timestamps in every run.
    const qint64 baseUsec = m_mode == Mode::live ? nowUsec() : 1700000000000000LL;

    if (m_mode == Mode::deterministic) {
        const int k = info.step;
        // Steps are three seconds apart in microseconds: step 2 lies 6000000 after the base.
        const qint64 usec = baseUsec + qint64(k) * 3000000;
        actions.append(textMessageAction(QStringLiteral("sim-text-%1-a").arg(k),
            QStringLiteral("Chatty Viewer"), QStringLiteral("message %1").arg(k), usec));
        actions.append(chatItemAction(paidFor(info.videoId, k, usec, &paid), isStickerIndex(k)));
        actions.append(textMessageAction(QStringLiteral("sim-text-%1-b").arg(k), QStringLiteral("Lurker"),
            QStringLiteral("hi"), usec + 1000));
        // The ticker repeats the previous paid message with its id and original timestamp, so a
        // client must not count it twice. Step 0 has no predecessor.
        if (k > 0) {
            const QJsonObject previous = paidFor(info.videoId, k - 1, usec - 3000000, &paid);
            actions.append(tickerAction(previous, isStickerIndex(k - 1)));
            // Steps 2, 5, 8 and so on repeat that message a second time, wrapped in a replay
            // action.
            if (k % 3 == 2)
                actions.append(replayAction(QJsonArray { chatItemAction(previous, isStickerIndex(k - 1)) }));
        }
    } else {
        // Paid messages due by now, a few at most per answer; the rest follow in the next ones. While new
        // paid messages are held back the token stays where it is.
        const int due = 1 + int(m_clock.elapsed() / qMax<qint64>(1, m_paidInterval.count()));
        // With 10 s elapsed at 3000 ms, 1 + 3 = 4 messages are due; from step 1 with a limit of 5
        // the next step is min(4, 6) = 4, and messages 1, 2 and 3 go out. With 40 due from step 4
        // the limit gives 9, leaving the rest for later polls. The outer qMax stops the step from
        // going back when a longer interval makes fewer messages due than were already sent.
        nextStep = m_simulator.paidPaused() ? info.step
                                            : qMax(info.step, qMin(due, info.step + m_maxPaidPerAnswer));
        // Added on every live poll, so an answer has an action even when no paid message is due.
        // The serial keeps its id unique.
        actions.append(textMessageAction(QStringLiteral("sim-text-%1").arg(++m_serial),
            QStringLiteral("Chatty Viewer"), QStringLiteral("still here"), baseUsec));
        // These take the time of the answer, so asking again for the same step gives the same ids
        // with newer timestamps.
        for (int index = info.step; index < nextStep; ++index)
            actions.append(
                chatItemAction(paidFor(info.videoId, index, baseUsec, &paid), isStickerIndex(index)));
        // Here too the ticker repeats the last paid message before this step, which also happens
        // while new ones are paused.
        if (info.step > 0) {
            actions.append(tickerAction(
                paidFor(info.videoId, info.step - 1, baseUsec, &paid), isStickerIndex(info.step - 1)));
        }
    }

    if (!wrongKind.isEmpty()) {
        // Starts as a valid message and has one field given the wrong JSON type: a number where
        // the id or the timestamp is normally text. It is left out of the paid list, so the served
        // log does not expect a client to have stored it.
        QJsonObject bad
            = paidRenderer(0, QStringLiteral("sim-bad-%1-%2").arg(info.videoId).arg(info.step), baseUsec);
        if (wrongKind == QLatin1String("timestamp"))
            bad.insert(QStringLiteral("timestampUsec"), double(baseUsec));
        else
            bad.insert(QStringLiteral("id"), 12345);
        actions.append(chatItemAction(bad, false));
        const QString extraId = QStringLiteral("sim-%1-%2-after").arg(info.videoId).arg(info.step);
        // A valid message follows the spoiled one to show whether the client carries on reading.
        // It is listed as paid with the table's own amount, as it bypasses paidFor() and therefore
        // m_amounts.
        paid.append({ QStringLiteral("youtube"), info.videoId, extraId, text(Rotation[3].amount) });
        actions.append(chatItemAction(paidRenderer(3, extraId, baseUsec), false));
    }

    // Alternate the two kinds of token YouTube hands out while a stream is live.
    const bool timed = info.step % 2 == 0;
    // The token kind follows the parity of the step asked for, not the number of polls: repeating
    // step 4 gives a timed token again, and while paid messages are paused the kind does not
    // change.
    return { QJsonDocument(pollResponse(actions, issueToken(info.videoId, nextStep), timed))
                 .toJson(QJsonDocument::Compact),
        paid };
}

// The token text is never decoded again; its meaning lies in the m_tokens entry. The serial makes
// two tokens for the same video and step differ, and the URL-safe alphabet without padding needs
// no escaping.
QString YouTubeChatSim::issueToken(const QString &videoId, int step)
{
    // Opaque like YouTube's, and new on every answer.
    const QString token
        = QString::fromLatin1(QStringLiteral("sim|%1|%2|%3")
                                  .arg(videoId)
                                  .arg(step)
                                  .arg(++m_serial)
                                  .toUtf8()
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Entries are kept after use, which is what lets an old token be polled again.
    m_tokens.insert(token, { videoId, step });
    return token;
}

// Builds the paid message with this index and also appends its record to *paid, so one call keeps
// the answer and the served log in step. The pointer must not be null.
QJsonObject YouTubeChatSim::paidFor(
    const QString &videoId, int index, qint64 timestampUsec, QList<ServedMessage> *paid)
{
    // The video id makes the id unique across streams; the index keeps it the same on every replay.
    const QString id = QStringLiteral("sim-%1-%2").arg(videoId).arg(index);
    QJsonObject renderer = paidRenderer(index, id, timestampUsec);
    QString amount = text(Rotation[index % RotationSize].amount);
    if (!m_amounts.isEmpty()) {
        // The replacement goes into both the renderer and the record. It has its own cycle: with
        // three amounts, message 12 takes amount 0 but keeps the author, colour and shape of table
        // entry 2.
        amount = m_amounts.at(index % m_amounts.size());
        renderer.insert(QStringLiteral("purchaseAmountText"), simpleText(amount));
    }
    paid->append({ QStringLiteral("youtube"), videoId, id, amount });
    return renderer;
}

// m_servedIds keeps the order of first serving, and m_servedSet makes the test for repeats quick.
// The log is called for repeats too because it applies its own test.
void YouTubeChatSim::recordServed(const QList<ServedMessage> &paid)
{
    for (const ServedMessage &message : paid) {
        if (!m_servedSet.contains(message.id)) {
            m_servedSet.insert(message.id);
            m_servedIds.append(message.id);
        }
        m_simulator.servedLog().record(message);
    }
}

// True for 8, 9, 18, 19 and so on. Callers use it to choose the wrapper for what paidRenderer()
// builds, so both have to read the same table field.
bool YouTubeChatSim::isStickerIndex(int index)
{
    return Rotation[index % RotationSize].message == nullptr;
}

// Builds the inner object of a paid message or sticker from the table entry. The id and timestamp
// come from the caller, which lets a repeat keep its id.
QJsonObject YouTubeChatSim::paidRenderer(int index, const QString &id, qint64 timestampUsec)
{
    const PaidTemplate &paid = Rotation[index % RotationSize];
    QJsonObject renderer { { QStringLiteral("id"), id },
        { QStringLiteral("timestampUsec"), QString::number(timestampUsec) },
        { QStringLiteral("authorName"), simpleText(text(paid.author)) },
        { QStringLiteral("authorPhoto"), authorPhoto() },
        { QStringLiteral("purchaseAmountText"), simpleText(text(paid.amount)) },
        { QStringLiteral("authorExternalChannelId"), QStringLiteral("UCsim%1").arg(index % RotationSize) },
        { QStringLiteral("authorNameTextColor"), 3003121664LL } };
    // Stickers return early with their own colour keys and no "message" key at all, unlike a paid
    // message without text.
    if (!paid.message) {
        const QString base
            = QStringLiteral("//lh3.googleusercontent.com/sim-sticker-%1").arg(index % RotationSize);
        // One sticker address is protocol-relative, as YouTube sends them; the other is absolute.
        const QString prefix = index % RotationSize == 8 ? QString() : QStringLiteral("https:");
        renderer.insert(QStringLiteral("sticker"),
            QJsonObject { { QStringLiteral("thumbnails"),
                QJsonArray { thumbnail(prefix + base + QStringLiteral("=s72-rwa"), 72),
                    thumbnail(prefix + base + QStringLiteral("=s144-rwa"), 144) } } });
        renderer.insert(QStringLiteral("moneyChipBackgroundColor"), 4278248959LL);
        renderer.insert(QStringLiteral("moneyChipTextColor"), 4278190080LL);
        renderer.insert(QStringLiteral("backgroundColor"), paid.colour);
        return renderer;
    }
    // Stays empty for a paid message without text, such as entry 2, which then goes out with
    // "message" present and an empty list of runs.
    QJsonArray message;
    if (index % RotationSize == 0) {
        // The text is split around an emoji, so the client has to join three runs. The spaces
        // between them come from the end of the first text and the start of the last.
        message = { textRun(text(paid.message)),
            emojiRun(QStringLiteral("\u2764"), QStringLiteral(":red_heart:")),
            textRun(QStringLiteral(" keep going")) };
    } else if (!text(paid.message).isEmpty()) {
        message = { textRun(text(paid.message)) };
    }
    renderer.insert(QStringLiteral("message"), runs(message));
    renderer.insert(QStringLiteral("headerBackgroundColor"), paid.colour);
    renderer.insert(QStringLiteral("headerTextColor"), 4278190080LL);
    renderer.insert(QStringLiteral("bodyBackgroundColor"), paid.colour);
    renderer.insert(QStringLiteral("bodyTextColor"), 4278190080LL);
    renderer.insert(QStringLiteral("timestampColor"), 2147483648LL);
    return renderer;
}

// Builds plain chat, which has no purchase amount and is never put in a paid list.
QJsonObject YouTubeChatSim::textMessageAction(
    const QString &id, const QString &author, const QString &message, qint64 timestampUsec)
{
    const QJsonObject renderer { { QStringLiteral("message"), runs(QJsonArray { textRun(message) }) },
        { QStringLiteral("authorName"), simpleText(author) },
        { QStringLiteral("authorPhoto"), authorPhoto() }, { QStringLiteral("id"), id },
        { QStringLiteral("timestampUsec"), QString::number(timestampUsec) },
        { QStringLiteral("authorExternalChannelId"), QStringLiteral("UCsimtext") } };
    return QJsonObject { { QStringLiteral("addChatItemAction"),
        QJsonObject { { QStringLiteral("item"),
                          QJsonObject { { QStringLiteral("liveChatTextMessageRenderer"), renderer } } },
            { QStringLiteral("clientId"), QStringLiteral("CIsim") + id } } } };
}

// The flag must fit the renderer, as it chooses the key by which the client tells a sticker from a
// paid message. Callers derive it from isStickerIndex() with the same index.
QJsonObject YouTubeChatSim::chatItemAction(const QJsonObject &renderer, bool sticker)
{
    const QString kind = sticker ? QStringLiteral("liveChatPaidStickerRenderer")
                                 : QStringLiteral("liveChatPaidMessageRenderer");
    return QJsonObject { { QStringLiteral("addChatItemAction"),
        QJsonObject { { QStringLiteral("item"), QJsonObject { { kind, renderer } } } } } };
}

// Takes the id and amount from the renderer it is given, so an amount replaced in paidFor() shows
// in the ticker as well. The complete renderer is nested below the click endpoint, which gives the
// client a second full copy of the message.
QJsonObject YouTubeChatSim::tickerAction(const QJsonObject &renderer, bool sticker)
{
    const QString kind = sticker ? QStringLiteral("liveChatPaidStickerRenderer")
                                 : QStringLiteral("liveChatPaidMessageRenderer");
    const QString tickerKind = sticker ? QStringLiteral("liveChatTickerPaidStickerItemRenderer")
                                       : QStringLiteral("liveChatTickerPaidMessageItemRenderer");
    const QJsonObject ticker { { QStringLiteral("id"), renderer.value(QStringLiteral("id")) },
        { QStringLiteral("amount"), renderer.value(QStringLiteral("purchaseAmountText")) },
        { QStringLiteral("amountTextColor"), 4278190080LL }, { QStringLiteral("durationSec"), 120 },
        { QStringLiteral("showItemEndpoint"),
            QJsonObject { { QStringLiteral("showLiveChatItemEndpoint"),
                QJsonObject { { QStringLiteral("renderer"), QJsonObject { { kind, renderer } } } } } } } };
    // The duration is text at this level but a number inside the ticker item.
    return QJsonObject { { QStringLiteral("addLiveChatTickerItemAction"),
        QJsonObject { { QStringLiteral("item"), QJsonObject { { tickerKind, ticker } } },
            { QStringLiteral("durationSec"), QStringLiteral("120") } } } };
}

// Puts complete actions one level deeper, so a client finds the repeated message only if it looks
// inside the wrapper.
QJsonObject YouTubeChatSim::replayAction(const QJsonArray &actions)
{
    return QJsonObject { { QStringLiteral("replayChatItemAction"),
        QJsonObject { { QStringLiteral("actions"), actions },
            { QStringLiteral("videoOffsetTimeMsec"), QStringLiteral("0") } } } };
}

// Both token kinds carry the same two fields; they differ in the key around them and in the wait,
// 5000 ms for timed and 10000 ms for invalidation.
QJsonObject YouTubeChatSim::pollResponse(const QJsonArray &actions, const QString &nextToken, bool timed)
{
    const QJsonObject data { { QStringLiteral("timeoutMs"), timed ? 5000 : 10000 },
        { QStringLiteral("continuation"), nextToken } };
    QJsonObject chat { { QStringLiteral("continuations"),
        QJsonArray { QJsonObject { { timed ? QStringLiteral("timedContinuationData")
                                           : QStringLiteral("invalidationContinuationData"),
            data } } } } };
    // An empty list leaves the key out instead of writing an empty array.
    if (!actions.isEmpty())
        chat.insert(QStringLiteral("actions"), actions);
    return QJsonObject { { QStringLiteral("responseContext"), QJsonObject {} },
        { QStringLiteral("continuationContents"),
            QJsonObject { { QStringLiteral("liveChatContinuation"), chat } } } };
}
