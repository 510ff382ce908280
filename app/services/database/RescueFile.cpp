#include "RescueFile.h"

#include "AppPaths.h"
#include "DbLogging.h"
#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <limits>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <io.h>
#endif

namespace RescueFile {

namespace {

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

bool writeLines(QFile &file, const QList<QByteArray> &lines)
{
    for (const QByteArray &line : lines) {
        if (file.write(line + '\n') != line.size() + 1)
            return false;
    }
    if (!file.flush())
        return false;
        // The point of the file is to outlast whatever comes next.
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#elif defined(Q_OS_WIN)
    return ::_commit(file.handle()) == 0;
#else
    return true;
#endif
}

bool appendTo(const QString &path, const QList<QByteArray> &lines)
{
    QFile file(path);
    const bool existed = file.exists();
    // Paid messages with their authors: the user's alone, from the file's first byte.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    const qint64 sizeBefore = file.size();
    if (writeLines(file, lines))
        return true;
    // On a full disk part of the lines may have gone in, the last one cut off: they all go to the next
    // folder, and this file is left as it was (or not left at all).
    if (existed) {
        file.resize(sizeBefore);
    } else {
        file.close();
        QFile::remove(path);
    }
    return false;
}

} // namespace

QByteArray line(const Superchat &s, const QString &streamId, const QString &error)
{
    QJsonObject row {
        { QStringLiteral("id"), s.id },
        { QStringLiteral("platform"), toName(s.platform) },
        { QStringLiteral("stream_id"), streamId },
        { QStringLiteral("type"), toName(s.type) },
        { QStringLiteral("author"), s.author },
        { QStringLiteral("amount_raw"), s.amountRaw },
        { QStringLiteral("amount_value"),
            std::isfinite(s.amountValue) ? QJsonValue(s.amountValue) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("currency"), s.currency },
        { QStringLiteral("message"), optionalText(s.message) },
        { QStringLiteral("sticker_url"), optionalText(s.stickerUrl) },
        { QStringLiteral("primary_color"), optionalText(s.primaryColor) },
        { QStringLiteral("timestamp_label"), s.timestampLabel },
        { QStringLiteral("received_at"), QJsonValue(double(s.receivedAt.toMSecsSinceEpoch())) },
        { QStringLiteral("status"), toName(s.status) },
        { QStringLiteral("fulfilled_at"),
            s.fulfilledAt ? QJsonValue(double(s.fulfilledAt->toMSecsSinceEpoch()))
                          : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("notes"), optionalText(s.notes) },
        { QStringLiteral("error"), error },
    };
    return QJsonDocument(row).toJson(QJsonDocument::Compact);
}

std::optional<Entry> parse(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject row = document.object();
    const auto text = [&row](const char *key) -> std::optional<QString> {
        const QJsonValue value = row.value(QLatin1String(key));
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    // An optional column: null for none, else text; anything else spoils the line.
    bool valid = true;
    const auto optionalColumn = [&row, &valid](const char *key) -> std::optional<QString> {
        const QJsonValue value = row.value(QLatin1String(key));
        if (value.isString())
            return value.toString();
        if (!value.isNull() && !value.isUndefined())
            valid = false;
        return std::nullopt;
    };

    Entry entry;
    Superchat &s = entry.superchat;
    const std::optional<QString> id = text("id");
    const std::optional<QString> streamId = text("stream_id");
    const std::optional<Platform> platform = platformFromName(text("platform").value_or(QString()));
    const std::optional<MessageType> type = messageTypeFromName(text("type").value_or(QString()));
    const std::optional<Status> status = statusFromName(text("status").value_or(QString()));
    const std::optional<QString> author = text("author");
    const std::optional<QString> amountRaw = text("amount_raw");
    const std::optional<QString> currency = text("currency");
    const std::optional<QString> timestampLabel = text("timestamp_label");
    const QJsonValue amount = row.value(QLatin1String("amount_value"));
    const QJsonValue receivedAt = row.value(QLatin1String("received_at"));
    const QJsonValue fulfilledAt = row.value(QLatin1String("fulfilled_at"));
    if (!id || id->isEmpty() || !streamId || !platform || !type || !status || !author || !amountRaw
        || !currency || !timestampLabel || !receivedAt.isDouble() || !(amount.isDouble() || amount.isNull())
        || !(fulfilledAt.isDouble() || fulfilledAt.isNull() || fulfilledAt.isUndefined()))
        return std::nullopt;
    s.id = *id;
    s.platform = *platform;
    s.streamId = *streamId;
    s.type = *type;
    s.author = *author;
    s.amountRaw = *amountRaw;
    // A null amount was a number JSON cannot hold; the table refuses it again, as it did the first time.
    s.amountValue = amount.isDouble() ? amount.toDouble() : std::numeric_limits<double>::quiet_NaN();
    s.currency = *currency;
    s.message = optionalColumn("message");
    s.stickerUrl = optionalColumn("sticker_url");
    s.primaryColor = optionalColumn("primary_color");
    s.timestampLabel = *timestampLabel;
    s.receivedAt = QDateTime::fromMSecsSinceEpoch(qint64(receivedAt.toDouble()));
    s.status = *status;
    if (fulfilledAt.isDouble())
        s.fulfilledAt = QDateTime::fromMSecsSinceEpoch(qint64(fulfilledAt.toDouble()));
    s.notes = optionalColumn("notes");
    if (!valid)
        return std::nullopt;
    entry.streamId = *streamId;
    return entry;
}

QStringList filesIn(const QString &folder)
{
    const QDir dir(folder);
    QStringList paths;
    // The names hold their time of creation, so that their order is their age.
    for (const QString &name :
        dir.entryList({ QStringLiteral("zellmark-unsaved-*.jsonl") }, QDir::Files, QDir::Name))
        paths.append(dir.filePath(name));
    return paths;
}

QString fallbackFolder(const QString &dataFolder)
{
    QString name = QStringLiteral("zellmark-unsaved-") + AppPaths::folderKey(dataFolder);
#ifdef Q_OS_UNIX
    // The temporary folder is shared: each user has their own, which nobody else can have made first.
    name += QLatin1Char('-') + QString::number(::geteuid());
#endif
    return QDir(QDir::tempPath()).filePath(name);
}

QString fileName(const QDateTime &now)
{
    return QStringLiteral("zellmark-unsaved-") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"))
        + QStringLiteral(".jsonl");
}

QString append(const QString &existing, const QList<Folder> &folders, const QList<QByteArray> &lines)
{
    if (!existing.isEmpty() && appendTo(existing, lines))
        return existing;
    const QString name = fileName(QDateTime::currentDateTime());
    for (const Folder &folder : folders) {
        if (folder.path.isEmpty())
            continue;
        const bool usable = folder.sharedParent ? PrivateFiles::makeOwnFolder(folder.path)
                                                : PrivateFiles::makeFolder(folder.path);
        if (!usable)
            continue;
        const QString path = QDir(folder.path).absoluteFilePath(name);
        if (appendTo(path, lines))
            return QDir::toNativeSeparators(path);
        qCWarning(lcDb).noquote() << "cannot write unsaved messages to" << path;
    }
    return {};
}

} // namespace RescueFile
