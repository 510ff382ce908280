#include "UpdateService.h"

#include "Config.h"
#include "HttpExchange.h"
#include "Version.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcUpdate, "zellmark.update")

namespace {

// Failures of a check that are not a wrongly typed value (those are TypeError).
class ManifestError : public std::runtime_error
{
public:
    explicit ManifestError(const QString &what)
        : std::runtime_error(what.toStdString())
    { }
};

QString withoutBuildMetadata(const QString &version)
{
    const qsizetype plus = version.indexOf(QLatin1Char('+'));
    return plus < 0 ? version : version.left(plus);
}

// A version part as a number: its ASCII digits read in decimal, 0 when there are none or they overflow.
qint64 parsePart(const QString &part)
{
    QString digits;
    digits.reserve(part.size());
    for (const QChar c : part) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    return ok ? value : 0;
}

// Judges a manifest that arrived with status 200. Throws on an invalid manifest.
std::optional<UpdateInfo> judgeManifest(const HttpResult &result, const QString &runningVersion)
{
    bool decoded = false;
    const QString text = result.text(&decoded);
    if (!decoded)
        throw ManifestError(QStringLiteral("manifest is not valid text in its declared character set"));

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw ManifestError(QStringLiteral("manifest is not JSON: %1 at offset %2")
                                .arg(parseError.errorString())
                                .arg(parseError.offset));
    if (!document.isObject())
        throw ManifestError(QStringLiteral("manifest is not a JSON object"));

    UpdateInfo info = UpdateInfo::fromJson(document.object());
    if (info.version.isEmpty())
        return std::nullopt;
    if (UpdateService::_compareVersions(info.version, runningVersion) > 0)
        return info;
    return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<UpdateInfo>> UpdateService::checkForUpdate(UpdateCheckOptions options)
{
    const QString origin = options.origin.value_or(Config::current().updateOrigin);
    const QString runningVersion = options.runningVersion.value_or(currentVersion());

    // The check belongs to no object, so it brings its own manager; it lives exactly as long as the check.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(origin + QStringLiteral("/version.json")));
    QCoro::Task<HttpResult> exchange
        = sendHttp(&manager, request, QByteArrayLiteral("GET"), {}, HttpLimits { options.timeout });
    const HttpResult result = co_await exchange;

    QString error;
    try {
        if (!result.ok())
            throw ManifestError(result.error);
        if (result.status != 200) {
            qCDebug(lcUpdate).noquote()
                << QStringLiteral("[UpdateService] manifest HTTP ") + QString::number(result.status);
            co_return std::nullopt;
        }
        co_return judgeManifest(result, runningVersion);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown failure");
    }
    qCDebug(lcUpdate).noquote() << QStringLiteral("[UpdateService] error: ") + error;
    co_return std::nullopt;
}

QString UpdateService::currentVersion()
{
    return withoutBuildMetadata(QStringLiteral(ZELLMARK_VERSION_TEXT));
}

bool UpdateService::shouldAutoCheck(std::optional<QDateTime> lastCheck, const QDateTime &now)
{
    if (!lastCheck)
        return true;
    // Integer division truncates toward zero, so a last check in the future keeps the check off until 24
    // hours after that time.
    const qint64 wholeHours = lastCheck->msecsTo(now) / (60 * 60 * 1000);
    return wholeHours >= 24;
}

int UpdateService::_compareVersions(const QString &a, const QString &b)
{
    const QStringList partsA = withoutBuildMetadata(a).split(QLatin1Char('.'));
    const QStringList partsB = withoutBuildMetadata(b).split(QLatin1Char('.'));
    const qsizetype length = std::max(partsA.size(), partsB.size());
    for (qsizetype i = 0; i < length; ++i) {
        const qint64 numberA = i < partsA.size() ? parsePart(partsA.at(i)) : 0;
        const qint64 numberB = i < partsB.size() ? parsePart(partsB.at(i)) : 0;
        if (numberA != numberB)
            return numberA < numberB ? -1 : 1;
    }
    return 0;
}
