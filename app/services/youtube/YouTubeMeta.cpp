#include "YouTubeMeta.h"

#include "HttpExchange.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

#include <exception>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcYouTubeMeta, "zellmark.youtube.meta")

QString kindName(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    default:
        return QStringLiteral("not text");
    }
}

// A member that must be text or null; absent reads as none.
bool readText(const QJsonObject &object, const QString &key, std::optional<QString> &out, QString *error)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString()) {
        if (error)
            *error = QStringLiteral("\"%1\" is %2, not text").arg(key, kindName(value));
        return false;
    }
    out = value.toString();
    return true;
}

void logError(const QString &videoId, const QString &error)
{
    qCDebug(lcYouTubeMeta).noquote() << QStringLiteral("[oEmbed] error for %1: %2").arg(videoId, error);
}

} // namespace

std::optional<FetchedMeta> FetchedMeta::fromOEmbed(const QByteArray &body, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("the answer is not JSON: %1 at offset %2")
                         .arg(parseError.errorString())
                         .arg(parseError.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("the answer is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    FetchedMeta meta;
    if (!readText(object, QStringLiteral("title"), meta.title, error)
        || !readText(object, QStringLiteral("author_name"), meta.authorName, error)
        || !readText(object, QStringLiteral("thumbnail_url"), meta.thumbnailUrl, error))
        return std::nullopt;
    return meta;
}

QUrl YouTubeMeta::oembedUrl(const QString &origin, const QString &videoId)
{
    // ':' '/' '?' and '=' are all allowed in a query, so the parser keeps the inner address as written.
    return QUrl(origin + QStringLiteral("/oembed?url=") + origin + QStringLiteral("/watch?v=") + videoId
            + QStringLiteral("&format=json"),
        QUrl::StrictMode);
}

QCoro::Task<std::optional<FetchedMeta>> YouTubeMeta::fetch(
    QString videoId, YouTubeMetaOptions options, QNetworkAccessManager *manager)
{
    try {
        // Deleted later, never here: this coroutine resumes inside the reply's finished signal, and the
        // manager would take the reply with it while Qt is still emitting.
        const auto deleteLater = [](QNetworkAccessManager *owned) { owned->deleteLater(); };
        std::unique_ptr<QNetworkAccessManager, decltype(deleteLater)> own(nullptr, deleteLater);
        QPointer<QNetworkAccessManager> client(manager);
        if (!manager) {
            own.reset(new QNetworkAccessManager);
            client = own.get();
        }

        QNetworkRequest request(oembedUrl(options.youtubeOrigin, videoId));
        disableCookieJar(request);
        QCoro::Task<HttpResult> exchange
            = sendHttp(client.data(), request, "GET", {}, HttpLimits { options.timeout });
        const HttpResult result = co_await exchange;

        if (!result.ok()) {
            logError(videoId, result.error);
            co_return std::nullopt;
        }
        if (result.status != 200) {
            qCDebug(lcYouTubeMeta).noquote()
                << QStringLiteral("[oEmbed] %1 for %2").arg(result.status).arg(videoId);
            co_return std::nullopt;
        }
        QString error;
        std::optional<FetchedMeta> meta = FetchedMeta::fromOEmbed(result.body, &error);
        if (!meta)
            logError(videoId, error);
        co_return meta;
    } catch (const std::exception &error) {
        logError(videoId, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        logError(videoId, QStringLiteral("unknown failure"));
    }
    co_return std::nullopt;
}
