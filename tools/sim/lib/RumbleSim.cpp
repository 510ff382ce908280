#include "RumbleSim.h"

#include "PlatformSimulator.h"

#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <memory>

namespace {

struct SimUser
{
    const char *id;
    const char *username;
};

constexpr SimUser Users[] = {
    { "88001", "PatriotPete" },
    { "88002", "MapleLeafMolly" },
    { "88003", "night_owl_42" },
    { "88004", "Grandma-Jo" },
    { "88005", "TruckerTom" },
    { "88006", "quietlurker" },
};

constexpr const char *ChatTexts[] = {
    "hello from Ohio!",
    "great stream today",
    "first time here, love it",
    "audio is a bit low",
    "lol",
    "can you read the chat?",
    "Grüße aus München 🍺",
};

constexpr const char *RantTexts[] = {
    "Keep up the good work!",
    "Shout-out to my mom 💐",
    "",
    "Question: when is the next stream?",
};

// Rumble's tiers: lowest price in dollars and the tier's colours.
struct SimLevel
{
    double price;
    const char *main;
};

constexpr SimLevel Levels[] = {
    { 1, "#4a90e2" },
    { 2, "#b8e986" },
    { 5, "#f5a623" },
    { 10, "#f8e71c" },
    { 20, "#e056fd" },
    { 50, "#d0021b" },
    { 100, "#7b0d1e" },
};

constexpr int RantCents[] = { 100, 200, 500, 1000, 2000, 5000, 250 };

const HttpHeaders EventStreamHeaders = {
    { "Content-Type", "text/event-stream; charset=utf-8" },
    { "Cache-Control", "no-cache" },
};

QByteArray sseEvent(const QJsonObject &event)
{
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

QString timeText(int sequence)
{
    return QStringLiteral("2025-06-01T18:%1:%2+00:00")
        .arg((sequence / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(sequence % 60, 2, 10, QLatin1Char('0'));
}

QByteArray htmlEscape(const QString &text)
{
    return text.toHtmlEscaped().replace(QLatin1String("'"), QLatin1String("&#39;")).toUtf8();
}

} // namespace

RumbleSim::RumbleSim(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{ }

RumbleSim *RumbleSim::install(PlatformSimulator &simulator, const Options &options)
{
    auto *module = new RumbleSim(options, &simulator);
    QPointer<RumbleSim> guard(module);
    simulator.addRoute([guard](const HttpRequest &request, HttpResponder *responder) {
        return guard && guard->handle(request, responder);
    });
    return module;
}

QString RumbleSim::fidForSlug(const QString &slug)
{
    // FNV-1a: stable across runs, unlike qHash.
    quint32 hash = 2166136261u;
    for (const char c : slug.toUtf8()) {
        hash ^= static_cast<quint8>(c);
        hash *= 16777619u;
    }
    return QString::number(100000000u + hash % 900000000u);
}

void RumbleSim::queueStreamFault(StreamFault fault)
{
    m_queued.enqueue(fault);
}

void RumbleSim::queueStreamScript(const StreamScript &script)
{
    m_queued.enqueue(script);
}

bool RumbleSim::handle(const HttpRequest &request, HttpResponder *responder)
{
    static const QRegularExpression slugPage(QStringLiteral(R"re(^/(v[A-Za-z0-9]+)(-[^/]*)?\.html$)re"));
    static const QRegularExpression popupPage(QStringLiteral(R"re(^/chat/popup/(\d+)/?$)re"));
    static const QRegularExpression stream(QStringLiteral(R"re(^/chat/api/chat/(\d+)/stream$)re"));
    const QString path = request.path();

    if (const auto match = slugPage.match(path); match.hasMatch()) {
        const QString slug = match.captured(1);
        servePage(
            request, responder, fidForSlug(slug), QStringLiteral("Simulated live: %1 & friends").arg(slug));
        return true;
    }
    if (const auto match = popupPage.match(path); match.hasMatch()) {
        servePage(request, responder, match.captured(1), QStringLiteral("Chat %1").arg(match.captured(1)));
        return true;
    }
    if (const auto match = stream.match(path); match.hasMatch()) {
        serveStream(match.captured(1), responder);
        return true;
    }
    if (path == QLatin1String("/service.php")
        && request.query().queryItemValue(QStringLiteral("name")) == QLatin1String("video.watching-now")) {
        serveWatchingNow(request, responder);
        return true;
    }
    return false;
}

void RumbleSim::servePage(
    const HttpRequest &request, HttpResponder *responder, const QString &fid, const QString &title)
{
    // The watching-now endpoint is this simulator, written as the page's JSON writes it (escaped slashes).
    // It deliberately matches no real watching-now host, so a client pointed here never leaves the machine.
    const QByteArray endpoint = QByteArray("http://" + request.header("host")).replace("/", "\\/");
    const QByteArray page = "<!DOCTYPE html>\n<html lang=\"en\"><head>\n<meta charset=\"utf-8\">\n"
                            "<title>"
        + htmlEscape(title) + " | Rumble</title>\n<meta property=\"og:title\" content=\"" + htmlEscape(title)
        + "\">\n</head><body>\n"
          "<div class=\"videoPlayer-Rumble-cls\" id=\"vid_"
        + fid.toUtf8() + "\" data-video-fid=\"" + fid.toUtf8()
        + "\"></div>\n"
          "<h1 class=\"h1 video-header container\">"
        + htmlEscape(title)
        + "</h1>\n"
          "<div class=\"media-by\"><a class=\"media-by--a\" href=\"/c/SimChannel\">Sim Channel &amp; Co\n"
          "  12.3K followers</a></div>\n"
          "<button data-id=\""
        + fid.toUtf8()
        + "\" class=\"rumbles-vote-pill-up\"></button>\n"
          "<script>var RumbleWatchingNow = {\"watching_now_endpoint\":\""
        + endpoint + "\",\"video_id\":" + fid.toUtf8() + ",\"interval\":60};</script>\n</body></html>\n";
    responder->send(200, page,
        {
            { "Content-Type", "text/html; charset=utf-8" },
            { "Set-Cookie", "PNRT_session=sim" + fid.toUtf8().right(6) + "; Path=/; HttpOnly" },
            { "Set-Cookie", "u_s=yes; Expires=Wed, 21 Oct 2037 07:28:00 GMT; Path=/; Secure" },
        });
}

void RumbleSim::serveStream(const QString &fid, HttpResponder *responder)
{
    ++m_streamConnections;
    if (!m_queued.isEmpty()) {
        const auto queued = m_queued.dequeue();
        if (const auto *script = std::get_if<StreamScript>(&queued)) {
            serveScript(*script, responder);
            return;
        }
        switch (std::get<StreamFault>(queued)) {
        case StreamFault::Status503:
            responder->send(503, "stream temporarily unavailable");
            return;
        case StreamFault::CloseAtOnce:
            responder->beginStream(200, EventStreamHeaders);
            responder->end();
            return;
        case StreamFault::NeverEndingLine:
            serveEndlessLine(fid, responder);
            return;
        case StreamFault::MalformedJson:
            responder->beginStream(200, EventStreamHeaders);
            responder->write("data: {\"type\":\"messages\",\"data\":{\"messages\":[{\"id\"\n\n");
            break;
        case StreamFault::SplitLine: {
            responder->beginStream(200, EventStreamHeaders);
            QByteArray event = messagesEvent(fid);
            event.replace("\n", "\r\n");
            const qsizetype firstEnd = event.indexOf("\r\n") + 1; // right after the first CR
            const qsizetype middle = firstEnd / 2;
            responder->write(event.left(middle));
            QPointer<HttpResponder> guard(responder);
            QTimer::singleShot(30, responder, [guard, event, middle, firstEnd] {
                if (!guard)
                    return;
                guard->write(event.mid(middle, firstEnd - middle));
                QTimer::singleShot(30, guard, [guard, event, firstEnd] {
                    if (guard)
                        guard->write(event.mid(firstEnd));
                });
            });
            break;
        }
        }
    } else {
        responder->beginStream(200, EventStreamHeaders);
    }

    responder->write(initEvent(fid));
    auto *timer = new QTimer(responder);
    auto sent = std::make_shared<int>(0);
    QPointer<HttpResponder> guard(responder);
    connect(timer, &QTimer::timeout, responder, [this, guard, timer, sent, fid] {
        if (!guard || !guard->isOpen()) {
            timer->stop();
            return;
        }
        guard->write(messagesEvent(fid));
        ++*sent;
        if (m_options.eventsPerConnection > 0 && *sent >= m_options.eventsPerConnection) {
            timer->stop();
            guard->end();
        }
    });
    timer->start(m_options.eventIntervalMs);
}

void RumbleSim::serveScript(const StreamScript &script, HttpResponder *responder)
{
    if (script.status != 200) {
        responder->send(script.status, script.chunks.isEmpty() ? QByteArray() : script.chunks.first());
        return;
    }
    responder->beginStream(200, EventStreamHeaders);
    auto *timer = new QTimer(responder);
    auto next = std::make_shared<qsizetype>(0);
    QPointer<HttpResponder> guard(responder);
    connect(timer, &QTimer::timeout, responder, [guard, timer, next, script] {
        if (!guard)
            return;
        if (*next < script.chunks.size()) {
            guard->write(script.chunks.at((*next)++));
            return;
        }
        timer->stop();
        if (script.closeAtEnd)
            guard->end();
    });
    timer->start(script.chunkDelayMs);
}

void RumbleSim::serveEndlessLine(const QString &fid, HttpResponder *responder)
{
    responder->beginStream(200, EventStreamHeaders);
    responder->write(initEvent(fid));
    responder->write("data: {\"type\":\"messages\",\"data\":{\"messages\":[{\"text\":\"");
    auto *timer = new QTimer(responder);
    auto written = std::make_shared<qint64>(0);
    QPointer<HttpResponder> guard(responder);
    // Bounded so that a client without a line limit cannot keep the simulator busy for ever either.
    connect(timer, &QTimer::timeout, responder, [guard, timer, written] {
        constexpr qint64 Chunk = 64 * 1024;
        if (!guard || !guard->isOpen() || *written > 256 * 1024 * 1024) {
            timer->stop();
            return;
        }
        guard->write(QByteArray(Chunk, 'x'));
        *written += Chunk;
    });
    timer->start(2);
}

void RumbleSim::serveWatchingNow(const HttpRequest &request, HttpResponder *responder)
{
    const QUrlQuery query = request.query();
    const int hop = query.queryItemValue(QStringLiteral("hop")).toInt();
    if (hop < m_options.viewerRedirects) {
        QUrlQuery nextQuery = query;
        nextQuery.removeAllQueryItems(QStringLiteral("hop"));
        nextQuery.addQueryItem(QStringLiteral("hop"), QString::number(hop + 1));
        // Relative, as Rumble's load balancer writes it.
        const QByteArray location = "/service.php?" + nextQuery.toString(QUrl::FullyEncoded).toUtf8();
        responder->send(hop % 2 == 0 ? 302 : 307, {},
            {
                { "Location", location },
                { "Set-Cookie", "wn_hop=" + QByteArray::number(hop + 1) + "; Path=/" },
                { "Set-Cookie", "u_s=yes; Expires=Thu, 01 Jan 2037 00:00:00 GMT; Path=/" },
            });
        return;
    }
    m_viewerCount += (m_viewerCount % 7) - 3;
    const QString key = m_options.viewerCountUnderViewerCountKey ? QStringLiteral("viewer_count")
                                                                 : QStringLiteral("num_watching_now");
    const QJsonValue count
        = m_options.viewerCountAsReal ? QJsonValue(m_viewerCount + 0.75) : QJsonValue(m_viewerCount);
    const QJsonObject answer { { QStringLiteral("data"), QJsonObject { { key, count } } } };
    responder->send(200, QJsonDocument(answer).toJson(QJsonDocument::Compact),
        {
            { "Content-Type", "application/json" },
            { "Set-Cookie", "wn_seen=1; Path=/" },
        });
}

QJsonArray RumbleSim::users()
{
    QJsonArray list;
    for (const SimUser &user : Users) {
        list.append(QJsonObject {
            { QStringLiteral("id"), QString::fromLatin1(user.id) },
            { QStringLiteral("username"), QString::fromLatin1(user.username) },
            { QStringLiteral("link"), QStringLiteral("/user/") + QString::fromLatin1(user.username) },
        });
    }
    return list;
}

QJsonObject RumbleSim::nextMessage(Chat &chat, bool rant)
{
    const int sequence = chat.nextMessage++;
    const SimUser &user = Users[sequence % std::size(Users)];
    QJsonObject message {
        { QStringLiteral("id"), QStringLiteral("17%1").arg(sequence, 8, 10, QLatin1Char('0')) },
        { QStringLiteral("time"), timeText(sequence) },
        { QStringLiteral("user_id"), QString::fromLatin1(user.id) },
    };
    if (rant) {
        message.insert(QStringLiteral("text"), QString::fromUtf8(RantTexts[sequence % std::size(RantTexts)]));
        message.insert(QStringLiteral("rant"),
            QJsonObject {
                { QStringLiteral("price_cents"), RantCents[sequence % std::size(RantCents)] },
                { QStringLiteral("duration"), 120 },
                { QStringLiteral("expires_on"), timeText(sequence + 120) },
            });
        // Real captures carry no "type" on most rants; some do.
        if (sequence % 3 == 0)
            message.insert(QStringLiteral("type"), QStringLiteral("rant"));
    } else {
        message.insert(QStringLiteral("text"), QString::fromUtf8(ChatTexts[sequence % std::size(ChatTexts)]));
    }
    chat.recent.append(message);
    while (chat.recent.size() > m_options.recentMessages)
        chat.recent.removeFirst();
    return message;
}

QByteArray RumbleSim::initEvent(const QString &fid)
{
    Chat &chat = m_chats[fid];
    QJsonArray levels;
    for (const SimLevel &level : Levels) {
        levels.append(QJsonObject {
            { QStringLiteral("price_dollars"), level.price },
            { QStringLiteral("duration"), 120 },
            { QStringLiteral("colors"),
                QJsonObject { { QStringLiteral("main"), QString::fromLatin1(level.main) },
                    { QStringLiteral("bg"), QStringLiteral("#ffffff") } } },
        });
    }
    QJsonArray recent;
    for (const QJsonObject &message : std::as_const(chat.recent))
        recent.append(message);
    const QJsonObject event {
        { QStringLiteral("type"), QStringLiteral("init") },
        { QStringLiteral("data"),
            QJsonObject {
                { QStringLiteral("users"), users() },
                { QStringLiteral("messages"), recent },
                { QStringLiteral("config"),
                    QJsonObject {
                        { QStringLiteral("rants"), QJsonObject { { QStringLiteral("levels"), levels } } } } },
            } },
    };
    return "event: init\n" + sseEvent(event);
}

QByteArray RumbleSim::messagesEvent(const QString &fid)
{
    Chat &chat = m_chats[fid];
    const int eventNumber = ++chat.eventsSent;
    QJsonArray messages;
    for (int i = 0; i < m_options.chatPerEvent; ++i)
        messages.append(nextMessage(chat, false));
    if (m_options.rantEvery > 0 && eventNumber % m_options.rantEvery == 0)
        messages.append(nextMessage(chat, true));
    const QJsonObject event {
        { QStringLiteral("type"), QStringLiteral("messages") },
        { QStringLiteral("data"),
            QJsonObject { { QStringLiteral("messages"), messages }, { QStringLiteral("users"), users() } } },
    };
    return sseEvent(event);
}
