#include "RumbleViewerCount.h"

#include "HttpExchange.h"
#include "RumbleBrowserRequest.h"
#include "RumbleCookies.h"
#include "RumbleLogging.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// A watching-now answer is a few hundred bytes; anything far larger is not one.
constexpr qint64 MaxBodyBytes = 1024 * 1024;

// A count as the service writes it, an integer or a real number whose fraction is dropped.
int viewerCount(const QJsonValue &value)
{
    const QVariant number = value.toVariant();
    const double count = number.typeId() == QMetaType::LongLong ? static_cast<double>(number.toLongLong())
                                                                : std::trunc(value.toDouble());
    return static_cast<int>(std::clamp(count, 0.0, static_cast<double>(std::numeric_limits<int>::max())));
}

void logHop(int hop, const QUrl &address)
{
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count hop %1 GET ").arg(hop)
            + address.toString(QUrl::FullyEncoded);
}

} // namespace

RumbleViewerCount::RumbleViewerCount(QNetworkAccessManager *network, RumbleSessionCookies &cookies,
    CountCallback onCount, RumbleViewerCountOptions options, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_cookies(cookies)
    , m_onCount(std::move(onCount))
    , m_options(std::move(options))
{ }

RumbleViewerCount::~RumbleViewerCount()
{
    stop();
}

QUrl RumbleViewerCount::address(const QString &endpoint, const QString &fid)
{
    return QUrl(endpoint + QStringLiteral("/service.php?video_id=") + fid
        + QStringLiteral("&name=video.watching-now"));
}

void RumbleViewerCount::start(const QUrl &address)
{
    if (m_stopped || m_timer)
        return;
    read(address);
    if (m_stopped)
        return;
    m_timer = new QTimer(this);
    // Each tick starts its own read; a slow one does not hold back the next.
    connect(m_timer, &QTimer::timeout, this, [this, address] { read(address); });
    m_timer->start(m_options.interval);
}

void RumbleViewerCount::stop()
{
    m_stopped = true;
    if (m_timer)
        m_timer->stop();
}

QCoro::Task<> RumbleViewerCount::read(QUrl address)
{
    if (m_stopped)
        co_return;
    QPointer<RumbleViewerCount> self(this);
    const auto live = [&self] { return self && !self->m_stopped; };
    try {
        QCoro::Task<std::optional<QString>> exchange = fetch(address);
        const std::optional<QString> body = co_await exchange;
        if (!live() || !body)
            co_return;

        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(body->toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw std::runtime_error("invalid JSON: " + parseError.errorString().toStdString());
        if (!document.isObject())
            co_return;
        const QJsonValue data = document.object().value(QLatin1String("data"));
        if (!data.isObject()) {
            qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count: data field missing. keys: ")
                    + rumbleLogList(document.object().keys());
            co_return;
        }
        const QJsonObject fields = data.toObject();
        QJsonValue value = fields.value(QLatin1String("num_watching_now"));
        if (value.isUndefined() || value.isNull())
            value = fields.value(QLatin1String("viewer_count"));
        if (!value.isDouble()) {
            qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count missing in data. keys: ")
                    + rumbleLogList(fields.keys());
            co_return;
        }
        const int count = viewerCount(value);
        qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count: %1").arg(count);
        if (m_onCount)
            m_onCount(count);
    } catch (const std::exception &e) {
        if (live())
            qCDebug(lcRumble).noquote()
                << QStringLiteral("[RB-API] viewer count error: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<std::optional<QString>> RumbleViewerCount::fetch(const QUrl &address)
{
    QPointer<RumbleViewerCount> self(this);
    const auto live = [&self] { return self && !self->m_stopped; };

    QNetworkRequest request = RumbleBrowserRequest::make(address);
    request.setRawHeader("Origin", m_options.webOrigin.toUtf8());
    request.setRawHeader("Referer", (m_options.webOrigin + QLatin1Char('/')).toUtf8());
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("Accept-Language", RumbleBrowserRequest::AcceptLanguage.toByteArray());
    m_cookies.applyTo(request);
    logHop(0, address);

    int hop = 0;
    RedirectRules rules;
    rules.maxRedirects = MaxRequests - 1;
    rules.hopTimeout = m_options.requestTimeout;
    // Each hop's cookies replace the earlier ones and go with the next request, whichever of Rumble's hosts
    // it names, as with the first request.
    rules.beforeFollowing = [this, &self, &hop](const HttpResult &answer, QNetworkRequest &next) {
        if (!self || self->m_stopped)
            return;
        m_cookies.capture(answer);
        logRedirect(answer);
        m_cookies.applyTo(next);
        logHop(++hop, next.url());
    };
    // No limit over the whole read: each request has its own.
    QCoro::Task<HttpResult> exchange = sendHttpFollowingRedirects(
        m_network.data(), request, HttpLimits { .maxBodyBytes = MaxBodyBytes }, std::move(rules));
    const HttpResult response = co_await exchange;
    if (!live())
        co_return std::nullopt;
    if (!response.ok() && !response.tooManyRedirects)
        throw std::runtime_error(response.error.toStdString());
    m_cookies.capture(response);

    if (response.tooManyRedirects) {
        logRedirect(response);
        qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count too many redirects");
        co_return std::nullopt;
    }
    if (response.status == 200) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString body = utf8.decode(response.body);
        if (utf8.hasError())
            throw std::runtime_error("viewer-count body is not valid UTF-8");
        qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count 200 body preview: ")
                + body.left(200);
        co_return body;
    }
    if (isRedirectStatus(response.status)) {
        // A redirect without a target, or to one no read goes to (away from http(s), or from https to http).
        logRedirect(response);
        co_return std::nullopt;
    }
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count HTTP %1").arg(response.status);
    co_return std::nullopt;
}

void RumbleViewerCount::logRedirect(const HttpResult &answer) const
{
    const QByteArray location = answer.header("location");
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] viewer count %1 -> location: ").arg(answer.status)
            + (location.isEmpty() ? QStringLiteral("null") : QString::fromUtf8(location));
}
