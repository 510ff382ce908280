// The pure parts of reading YouTube's chat: the pop-out page's initial data, text values, time labels and
// colours. Kept apart from the network flow in YouTubeChatService.cpp.
#include "YouTubeChatService.h"

#include "YouTubeChatLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

QString YouTubeChatService::_flattenText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    const QJsonValue simpleText = object.value(QLatin1String("simpleText"));
    if (simpleText.isString())
        return simpleText.toString();
    const QJsonValue runs = object.value(QLatin1String("runs"));
    if (!runs.isArray())
        return {};

    QString text;
    for (const QJsonValue &runValue : runs.toArray()) {
        if (!runValue.isObject())
            continue;
        const QJsonObject run = runValue.toObject();
        const QJsonValue runText = run.value(QLatin1String("text"));
        if (runText.isString()) {
            text += runText.toString();
            continue;
        }
        // Emoji runs carry no text; their first shortcut (":red_heart:") stands in for the picture.
        const QJsonValue emoji = run.value(QLatin1String("emoji"));
        if (!emoji.isObject())
            continue;
        const QJsonValue shortcuts = emoji.toObject().value(QLatin1String("shortcuts"));
        if (shortcuts.isArray() && !shortcuts.toArray().isEmpty() && shortcuts.toArray().first().isString())
            text += shortcuts.toArray().first().toString();
    }
    return text;
}

QString YouTubeChatService::_formatTime(
    const std::optional<QString> &timestampUsec, const QString &timestampText)
{
    // Replayed chat labels each message with its position in the video instead of a clock time.
    if (!timestampText.isEmpty())
        return timestampText;
    if (!timestampUsec)
        return {};
    bool ok = false;
    const qint64 micros = timestampUsec->toLongLong(&ok);
    if (!ok)
        return {};
    const qint64 millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    if (!local.isValid())
        return {};
    const int hour = local.time().hour();
    const int minute = local.time().minute();
    const int shownHour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    return QStringLiteral("%1:%2 %3")
        .arg(shownHour)
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QLatin1String("AM") : QLatin1String("PM"));
}

QString YouTubeChatService::_rgbaFromInt(qint64 argb)
{
    const qint64 red = (argb >> 16) & 255;
    const qint64 green = (argb >> 8) & 255;
    const qint64 blue = argb & 255;
    const double alpha = double((argb >> 24) & 255) / 255.0;
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(red).arg(green).arg(blue).arg(alpha, 0, 'f', 2);
}

std::optional<QJsonObject> YouTubeChatService::_extractInitialData(const QString &html)
{
    // The data sits on one line of an inline script; "." stops at line breaks, so the shortest run that
    // ends in "};" on that line is the object literal.
    static const QRegularExpression pattern(QStringLiteral(R"(window\["ytInitialData"\]\s*=\s*(\{.*?\});)"));
    const QRegularExpressionMatch match = pattern.match(html);
    if (!match.hasMatch())
        return std::nullopt;

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(match.captured(1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qCDebug(lcYouTubeChat).noquote() << QStringLiteral("[YT-API] ytInitialData parse error: ")
                + error.errorString() + QStringLiteral(" at offset %1").arg(error.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        qCDebug(lcYouTubeChat).noquote()
            << QStringLiteral("[YT-API] ytInitialData parse error: not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

std::optional<QString> YouTubeChatService::_extractContinuation(const QJsonObject &initialData)
{
    const QJsonValue contents = initialData.value(QLatin1String("contents"));
    if (!contents.isObject())
        return std::nullopt;
    const QJsonValue renderer = contents.toObject().value(QLatin1String("liveChatRenderer"));
    if (!renderer.isObject())
        return std::nullopt;
    const QJsonValue continuations = renderer.toObject().value(QLatin1String("continuations"));
    if (!continuations.isArray())
        return std::nullopt;

    static const QLatin1String kinds[] = { QLatin1String("invalidationContinuationData"),
        QLatin1String("timedContinuationData"), QLatin1String("reloadContinuationData") };
    for (const QJsonValue &entry : continuations.toArray()) {
        if (!entry.isObject())
            continue;
        for (const QLatin1String &kind : kinds) {
            const QJsonValue data = entry.toObject().value(kind);
            if (!data.isObject())
                continue;
            const QJsonValue token = data.toObject().value(QLatin1String("continuation"));
            if (token.isString())
                return token.toString();
        }
    }
    return std::nullopt;
}
