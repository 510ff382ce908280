/*
 * Keeps the paid messages served so far in memory and, once writeTo() has opened a file, copies
 * each newly recorded one there. record() drops repeats, so callers may hand in the same message
 * as often as they serve it. The file and jsonLines() share jsonLine(), which makes their lines
 * identical.
 */
#include "ServedLog.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

bool ServedLog::record(ServedMessage message)
{
    // Ids are unique across platforms, but the key keeps them apart anyway.
    const QString key = message.platform + QLatin1Char('\n') + message.id;
    // A repeat leaves the first copy and its time untouched.
    if (m_ids.contains(key))
        return false;
    m_ids.insert(key);
    if (message.servedAt == 0)
        message.servedAt = QDateTime::currentMSecsSinceEpoch();
    m_messages.append(message);
    if (m_file) {
        // The number is the new list size, so it counts messages recorded before the file was
        // opened: after two of those, the file begins at seq 3.
        m_file->write(jsonLine(m_messages.last(), m_messages.size()));
        m_file->flush();
    }
    return true;
}

bool ServedLog::writeTo(const QString &path, QString *error)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file->errorString());
        return false;
    }
    // Reached only after a successful open, so a failed call keeps the previous file.
    m_file = std::move(file);
    return true;
}

QByteArray ServedLog::jsonLine(const ServedMessage &message, qsizetype seq)
{
    const QJsonObject object {
        { QStringLiteral("seq"), double(seq) },
        { QStringLiteral("platform"), message.platform },
        { QStringLiteral("streamId"), message.streamId },
        { QStringLiteral("id"), message.id },
        { QStringLiteral("amountRaw"), message.amountRaw },
        { QStringLiteral("servedAt"), double(message.servedAt) },
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray ServedLog::jsonLines(qsizetype from) const
{
    QByteArray out;
    // A negative start counts as 0, and one past the end gives an empty result. Starting from 2
    // skips two messages and begins with seq 3.
    for (qsizetype i = qMax<qsizetype>(0, from); i < m_messages.size(); ++i)
        out += jsonLine(m_messages.at(i), i + 1);
    return out;
}
