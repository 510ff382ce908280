#include "YouTubeChatService.h"

#include "Config.h"
#include "HttpExchange.h"
#include "TypeError.h"
#include "YouTubeChatLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcYouTubeChat, "zellmark.youtube")

const QString YouTubeChatService::BrowserIdentity
    = QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
                     "Chrome/124.0.0.0 Safari/537.36");
const QString YouTubeChatService::WebClientVersion = QStringLiteral("2.20260430.00.00");

namespace {

// One JSON member on a path of objects; undefined as soon as a step is not an object.
QJsonValue memberAt(QJsonValue value, std::initializer_list<QLatin1String> path)
{
    for (const QLatin1String &key : path) {
        if (!value.isObject())
            return QJsonValue(QJsonValue::Undefined);
        value = value.toObject().value(key);
    }
    return value;
}

// A member that must be text when present: null and absence give nothing, any other kind is malformed.
std::optional<QString> textOrNull(const QJsonObject &object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw TypeError(
            "paid message renderer: \"" + std::string(key.data(), key.size()) + "\" is not a text");
    return value.toString();
}

// A JSON number that is a whole value, as YouTube's ARGB colour fields are.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= -9.2e18 && number <= 9.2e18) || number != double(qint64(number)))
        return std::nullopt;
    return value.toInteger();
}

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// JSON text of a string, quotes and escapes included.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QString printable(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

YouTubeChatService::YouTubeChatService(const QString &videoId, SuperchatCallback onSuperchat,
    StatusCallback onStatus, Timing timing, const QString &origin, const QString &apiKey, QObject *parent)
    : QObject(parent)
    , m_videoId(videoId)
    , m_onSuperchat(std::move(onSuperchat))
    , m_onStatus(std::move(onStatus))
    , m_timing(timing)
    , m_origin(origin.isEmpty() ? Config::current().youtubeOrigin : origin)
    , m_apiKey(apiKey.isEmpty() ? Config::current().youtubeApiKey : apiKey)
    , _client(new QNetworkAccessManager(this))
{ }

YouTubeChatService::~YouTubeChatService()
{
    // Ends the exchanges under way while this object is still whole; their coroutines see the stop.
    stop();
}

void YouTubeChatService::stop()
{
    _stopped = true;
    if (_pollTimer)
        _pollTimer->stop();
    if (_heartbeatTimer)
        _heartbeatTimer->stop();
    if (_client) {
        abortAll(_client);
        // An aborted exchange resumes its coroutine from the event loop, through its reply. Detached, the
        // manager and its replies outlive this object until then, even when it is deleted right away, so
        // no coroutine is left waiting for ever.
        _client->setParent(nullptr);
        _client->deleteLater();
        _client = nullptr;
    }
}

QCoro::Task<> YouTubeChatService::start()
{
    if (_started || _stopped)
        co_return;
    _started = true;
    QPointer<YouTubeChatService> self(this);
    _emit(_status.copyWith({ .connection = ChatConnection::connecting, .clearNote = true }));

    try {
        co_await _bootstrapContinuation();
        if (!self || _stopped)
            co_return;
        if (!_continuation || _continuation->isEmpty()) {
            _emit(_status.copyWith({ .connection = ChatConnection::failed,
                .note = QStringLiteral("Could not extract chat continuation token") }));
            co_return;
        }
        _emit(_status.copyWith({ .connection = ChatConnection::connected,
            .lastHeartbeat = QDateTime::currentDateTime(),
            .clearNote = true }));
        if (!self || _stopped)
            co_return;

        _heartbeatTimer = new QTimer(this);
        connect(_heartbeatTimer, &QTimer::timeout, this, &YouTubeChatService::_emitHeartbeat);
        _heartbeatTimer->start(m_timing.heartbeatInterval);

        co_await _poll();
        if (!self || _stopped)
            co_return;

        // Ticks do not wait for the previous poll: a slow answer never delays the next request, and the id
        // set absorbs the repeats that overlapping polls bring.
        _pollTimer = new QTimer(this);
        connect(_pollTimer, &QTimer::timeout, this, [this] { _poll(); });
        _pollTimer->start(m_timing.pollInterval);
    } catch (const std::exception &error) {
        if (!self || _stopped)
            co_return;
        qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] start error: ") + printable(error);
        _emit(_status.copyWith({ .connection = ChatConnection::failed,
            .note = QStringLiteral("Init failed: ") + printable(error) }));
    }
}

QCoro::Task<> YouTubeChatService::_bootstrapContinuation()
{
    QNetworkRequest request(QUrl::fromEncoded(
        m_origin.toUtf8() + "/live_chat?is_popout=1&v=" + QUrl::toPercentEncoding(m_videoId)));
    request.setRawHeader("User-Agent", BrowserIdentity.toUtf8());
    request.setRawHeader("Accept-Language", "en-US,en;q=0.9");
    disableCookieJar(request);

    QPointer<YouTubeChatService> self(this);
    const HttpResult result = co_await sendHttp(_client, request, "GET");
    if (!self || _stopped)
        co_return;
    if (!result.ok())
        throw std::runtime_error(result.error.toStdString());
    if (result.status != 200)
        throw std::runtime_error("HTTP " + std::to_string(result.status) + " loading popout");

    const std::optional<QJsonObject> initialData = _extractInitialData(result.text());
    if (!initialData)
        throw std::runtime_error("ytInitialData not found in popout HTML");
    _continuation = _extractContinuation(*initialData);

    qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] bootstrap continuation: ")
            + (_continuation ? _continuation->left(40) + QStringLiteral("...") : QStringLiteral("MISSING"));
}

QCoro::Task<> YouTubeChatService::_poll()
{
    if (_stopped || !_continuation)
        co_return;
    QPointer<YouTubeChatService> self(this);

    try {
        QNetworkRequest request(
            QUrl::fromEncoded(m_origin.toUtf8() + "/youtubei/v1/live_chat/get_live_chat?key="
                + QUrl::toPercentEncoding(m_apiKey) + "&prettyPrint=false"));
        // The charset is what YouTube's own web client declares too.
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        request.setRawHeader("User-Agent", BrowserIdentity.toUtf8());
        request.setRawHeader("Origin", m_origin.toUtf8());
        request.setRawHeader("Referer", m_origin.toUtf8() + "/watch?v=" + QUrl::toPercentEncoding(m_videoId));
        request.setRawHeader("X-YouTube-Client-Name", "1");
        request.setRawHeader("X-YouTube-Client-Version", WebClientVersion.toUtf8());
        disableCookieJar(request);

        // Written by hand: the endpoint's own client sends its members in this order, and QJsonObject would
        // sort them.
        const QByteArray body = "{\"context\":{\"client\":{\"clientName\":\"WEB\",\"clientVersion\":"
            + jsonString(WebClientVersion)
            + ",\"hl\":\"en\",\"gl\":\"US\"}},\"continuation\":" + jsonString(*_continuation) + "}";

        const HttpResult result = co_await sendHttp(
            _client, request, "POST", body, HttpLimits { .timeout = m_timing.pollTimeout });
        if (!self || _stopped)
            co_return;
        if (!result.ok()) {
            // Qt's error texts quote the address, which holds the key.
            const QString error = QString(result.error)
                                      .replace(m_apiKey, QStringLiteral("(key)"))
                                      .replace(QString::fromLatin1(QUrl::toPercentEncoding(m_apiKey)),
                                          QStringLiteral("(key)"));
            _countPollFailure(
                QStringLiteral("[YT-API] poll error: ") + error, QStringLiteral("Poll error: ") + error);
            co_return;
        }
        if (result.status != 200) {
            const QString status = QString::number(result.status);
            _countPollFailure(
                QStringLiteral("[YT-API] poll HTTP ") + status, QStringLiteral("API errors: HTTP ") + status);
            co_return;
        }

        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(result.body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw std::runtime_error("invalid JSON: " + parseError.errorString().toStdString());
        if (!document.isObject())
            throw std::runtime_error("response is not a JSON object");
        _processPayload(document.object());
        if (!self || _stopped)
            co_return;
        // Only a response read through to the end counts as a success; a 200 with a body we cannot read
        // is a failure like any other and must not reset the count.
        _errorCount = 0;
        _emit(_status.copyWith({ .connection = ChatConnection::connected,
            .lastHeartbeat = QDateTime::currentDateTime(),
            .clearNote = true }));
    } catch (const std::exception &error) {
        if (!self || _stopped)
            co_return;
        _countPollFailure(QStringLiteral("[YT-API] poll error: ") + printable(error),
            QStringLiteral("Poll error: ") + printable(error));
    }
}

void YouTubeChatService::_countPollFailure(const QString &logLine, const QString &staleNote)
{
    ++_errorCount;
    qCDebug(lcYouTubeChat).noquote() << logLine + QStringLiteral(" (errors=%1)").arg(_errorCount);
    if (_errorCount >= 3)
        _emit(_status.copyWith({ .connection = ChatConnection::stale, .note = staleNote }));
}

void YouTubeChatService::_processPayload(const QJsonObject &payload)
{
    const QJsonValue chat
        = memberAt(payload, { QLatin1String("continuationContents"), QLatin1String("liveChatContinuation") });
    if (!chat.isObject())
        return;
    const QJsonObject liveChat = chat.toObject();

    // Timed data before invalidation data here; reload data is for switching views, never for polling.
    const QJsonValue continuations = liveChat.value(QLatin1String("continuations"));
    if (continuations.isArray()) {
        bool found = false;
        for (const QJsonValue &entry : continuations.toArray()) {
            for (const QLatin1String kind :
                { QLatin1String("timedContinuationData"), QLatin1String("invalidationContinuationData") }) {
                const QJsonValue token = memberAt(entry, { kind, QLatin1String("continuation") });
                if (token.isString()) {
                    _continuation = token.toString();
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
    }

    const QJsonValue actions = liveChat.value(QLatin1String("actions"));
    if (!actions.isArray())
        return;
    const QJsonArray list = actions.toArray();
    qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] poll got %1 actions").arg(list.size());
    for (const QJsonValue &action : list) {
        if (_stopped)
            return;
        if (action.isObject())
            _processAction(action.toObject());
    }
}

void YouTubeChatService::_processAction(const QJsonObject &action)
{
    const QJsonValue item = memberAt(action, { QLatin1String("addChatItemAction"), QLatin1String("item") });
    if (item.isObject())
        _processItem(item.toObject());

    const QJsonValue ticker
        = memberAt(action, { QLatin1String("addLiveChatTickerItemAction"), QLatin1String("item") });
    if (ticker.isObject())
        _processTickerItem(ticker.toObject());

    // Replayed chat (a stream watched after the fact) nests the live actions one level down.
    const QJsonValue replayed
        = memberAt(action, { QLatin1String("replayChatItemAction"), QLatin1String("actions") });
    if (replayed.isArray()) {
        for (const QJsonValue &inner : replayed.toArray()) {
            if (_stopped)
                return;
            if (inner.isObject())
                _processAction(inner.toObject());
        }
    }
}

void YouTubeChatService::_processItem(const QJsonObject &item)
{
    const QJsonValue paid = item.value(QLatin1String("liveChatPaidMessageRenderer"));
    if (paid.isObject())
        _emitPaidSafely(paid.toObject(), false);
    const QJsonValue sticker = item.value(QLatin1String("liveChatPaidStickerRenderer"));
    if (sticker.isObject())
        _emitPaidSafely(sticker.toObject(), true);
}

void YouTubeChatService::_processTickerItem(const QJsonObject &item)
{
    // The ticker strip repeats a paid message with its own id; the id set reports it once.
    const QJsonValue paid = memberAt(item,
        { QLatin1String("liveChatTickerPaidMessageItemRenderer"), QLatin1String("showItemEndpoint"),
            QLatin1String("showLiveChatItemEndpoint"), QLatin1String("renderer"),
            QLatin1String("liveChatPaidMessageRenderer") });
    if (paid.isObject())
        _emitPaidSafely(paid.toObject(), false);
    const QJsonValue sticker = memberAt(item,
        { QLatin1String("liveChatTickerPaidStickerItemRenderer"), QLatin1String("showItemEndpoint"),
            QLatin1String("showLiveChatItemEndpoint"), QLatin1String("renderer"),
            QLatin1String("liveChatPaidStickerRenderer") });
    if (sticker.isObject())
        _emitPaidSafely(sticker.toObject(), true);
}

void YouTubeChatService::_emitPaidSafely(const QJsonObject &renderer, bool sticker)
{
    // One malformed renderer costs that message only, never the paid messages after it in the response.
    try {
        _emitPaid(renderer, sticker);
    } catch (const std::exception &error) {
        qCDebug(lcYouTubeChat).noquote()
            << QStringLiteral("[YT-API] skipped malformed paid message: ") + printable(error);
    }
}

void YouTubeChatService::_emitPaid(const QJsonObject &renderer, bool sticker)
{
    if (_stopped)
        return;
    const std::optional<QString> id = textOrNull(renderer, QLatin1String("id"));
    if (!id || id->isEmpty() || _seenIds.contains(*id))
        return;
    _seenIds.insert(*id);

    const QString author = _flattenText(renderer.value(QLatin1String("authorName")));
    const QString amount = _flattenText(renderer.value(QLatin1String("purchaseAmountText")));
    const QString message = sticker ? QString() : _flattenText(renderer.value(QLatin1String("message")));
    const QString timestamp = _formatTime(textOrNull(renderer, QLatin1String("timestampUsec")),
        _flattenText(renderer.value(QLatin1String("timestampText"))));

    // The first colour field present decides, even when it holds something other than a number.
    std::optional<QString> colour;
    for (const QLatin1String field : { QLatin1String("bodyBackgroundColor"), QLatin1String("backgroundColor"),
             QLatin1String("moneyChipBackgroundColor"), QLatin1String("headerBackgroundColor") }) {
        const QJsonValue value = renderer.value(field);
        if (value.isUndefined() || value.isNull())
            continue;
        if (const std::optional<qint64> argb = wholeNumber(value))
            colour = _rgbaFromInt(*argb);
        break;
    }

    std::optional<QString> stickerUrl;
    if (sticker) {
        const QJsonValue thumbnails
            = memberAt(renderer, { QLatin1String("sticker"), QLatin1String("thumbnails") });
        if (thumbnails.isArray() && !thumbnails.toArray().isEmpty()) {
            const QJsonValue url = memberAt(thumbnails.toArray().last(), { QLatin1String("url") });
            if (url.isString()) {
                // Protocol-relative addresses ("//lh3.googleusercontent.com/...").
                stickerUrl = url.toString().startsWith(QLatin1String("//"))
                    ? QStringLiteral("https:") + url.toString()
                    : url.toString();
            }
        }
    }

    QJsonObject map;
    map.insert(QLatin1String("id"), *id);
    map.insert(QLatin1String("type"), sticker ? QStringLiteral("sticker") : QStringLiteral("superchat"));
    map.insert(QLatin1String("author"), author);
    map.insert(QLatin1String("amountRaw"), amount);
    map.insert(QLatin1String("timestamp"), timestamp);
    map.insert(QLatin1String("message"),
        optionalText(message.isEmpty() ? std::nullopt : std::optional<QString>(message)));
    map.insert(QLatin1String("stickerUrl"), optionalText(stickerUrl));
    map.insert(QLatin1String("primaryColor"), optionalText(colour));

    qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] emit ") + *id + QLatin1Char(' ') + amount
            + QLatin1Char(' ') + author;
    const Superchat chat = Superchat::fromScrapedJson(map, Platform::youtube, m_videoId);
    if (m_onSuperchat)
        m_onSuperchat(chat);
}

void YouTubeChatService::_emit(const ChatStatus &status)
{
    if (_stopped)
        return;
    _status = status;
    if (m_onStatus)
        m_onStatus(_status);
}

void YouTubeChatService::_emitHeartbeat()
{
    _emit(_status.copyWith({ .lastHeartbeat = QDateTime::currentDateTime() }));
}
