#pragma once

#include "Config.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QByteArray;
class QNetworkAccessManager;

// Title, channel name and thumbnail address of a YouTube video, as its oEmbed answer gives them.
struct FetchedMeta
{
    std::optional<QString> title;
    std::optional<QString> authorName;
    std::optional<QString> thumbnailUrl;

    // Reads an oEmbed answer: a JSON object whose members "title", "author_name" and "thumbnail_url" are
    // each text, null or absent. None otherwise, with the reason in *error.
    static std::optional<FetchedMeta> fromOEmbed(const QByteArray &body, QString *error = nullptr);

    friend bool operator==(const FetchedMeta &, const FetchedMeta &) = default;
};

struct YouTubeMetaOptions
{
    QString youtubeOrigin = Config::current().youtubeOrigin;
    // For the whole exchange, body included.
    std::chrono::milliseconds timeout { std::chrono::seconds(8) };
};

// The metadata lookup for YouTube videos. Keeps no state.
class YouTubeMeta
{
public:
    // Asks YouTube's oEmbed endpoint about the video. None on any failure (logged); never throws. Each
    // request stands alone and carries no cookies: it runs on a manager of its own unless one is given
    // (abort that manager's replies with abortAll before deleting it while a lookup is under way).
    static QCoro::Task<std::optional<FetchedMeta>> fetch(
        QString videoId, YouTubeMetaOptions options = {}, QNetworkAccessManager *manager = nullptr);

    // origin + "/oembed?url=" + origin + "/watch?v=" + id + "&format=json", the inner address unencoded.
    static QUrl oembedUrl(const QString &origin, const QString &videoId);
};
