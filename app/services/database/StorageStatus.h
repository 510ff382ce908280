#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the database's writer knows about the paid messages it has not stored, as the database thread
// last reported it.
struct StorageReport
{
    // Inserts kept after a failure, waiting for their next try.
    int unsaved = 0;
    // Why the last try failed (SQLite's message, e.g. "database is locked").
    QString reason;
    // Messages that cannot be stored as they are (a constraint of the table refused them); each was written
    // to the rescue file instead. Counted since the database was opened.
    int rejected = 0;
    QString rejectedReason;
    // The file rescued messages were written to; empty while there is none.
    QString rescuePath;

    bool operator==(const StorageReport &) const = default;
};

// The window's view of paid messages not stored yet: a plain sentence the window shows for as long as any
// message waits, and the rescue file of the ones that could not be stored at all. Lives on the UI thread;
// the database updates it.
class StorageStatus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Each database has one")
    Q_PROPERTY(int unsavedCount READ unsavedCount NOTIFY changed)
    Q_PROPERTY(int rejectedCount READ rejectedCount NOTIFY changed)
    Q_PROPERTY(QString rescuePath READ rescuePath NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    explicit StorageStatus(QObject *parent = nullptr);

    const StorageReport &report() const { return m_report; }
    int unsavedCount() const { return m_report.unsaved; }
    int rejectedCount() const { return m_report.rejected; }
    const QString &rescuePath() const { return m_report.rescuePath; }
    // One line per kind of trouble; empty when every message is stored.
    QString text() const;
    bool shown() const { return m_report.unsaved > 0 || m_report.rejected > 0; }

    void apply(const StorageReport &report);

    // "3 paid messages not saved yet: database is locked"
    static QString unsavedText(int count, const QString &reason);
    // "1 paid message could not be saved (…); it was written to /path"
    static QString rejectedText(int count, const QString &reason, const QString &path);

Q_SIGNALS:
    void changed();

private:
    StorageReport m_report;
};
