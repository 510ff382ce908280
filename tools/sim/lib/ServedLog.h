#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

// One paid message as the simulator handed it to a client.
struct ServedMessage
{
    QString platform; // "youtube" or "rumble"
    QString streamId; // the stream as the application names it (video id, Rumble page slug or chat number)
    QString id;       // the message id, unique across streams and platforms
    QString amountRaw;
    qint64 servedAt = 0; // milliseconds since the Unix epoch
};

// Every paid message the simulator has served: written to a client in a complete answer (a poll answer
// sent, an event written to an open stream), each id once, at the first time. Generated messages that no
// client received (a faulted answer, a stream that is not open) are not in it. A test counts these against
// what the application stored.
class ServedLog
{
public:
    // Records the message unless its id was served before; true when it is new.
    bool record(ServedMessage message);

    const QList<ServedMessage> &messages() const { return m_messages; }
    qsizetype size() const { return m_messages.size(); }

    // Also writes every message from now on to the file (emptied first), one JSON line each, flushed per
    // line. False with the reason when the file cannot be opened.
    bool writeTo(const QString &path, QString *error);

    // {"seq":1,"platform":"rumble","streamId":"vabc123","id":"...","amountRaw":"$5.00","servedAt":...}
    static QByteArray jsonLine(const ServedMessage &message, qsizetype seq);
    // The messages from number `from` (0-based) on, one JSON line each.
    QByteArray jsonLines(qsizetype from = 0) const;

private:
    QList<ServedMessage> m_messages;
    QSet<QString> m_ids;
    std::unique_ptr<QFile> m_file;
};
