#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;

// One window per data folder. The first window on a folder holds a lock file there ("zellmark.lock") and
// listens on a local socket named after the folder's canonical path; a second start on the same folder
// finds the lock held, asks the first window over the socket to come to the front, and ends. The lock file
// names its process, so one left behind by a crash is taken over, and so is a socket left behind.
// zellmark-cli takes no part: it may run beside the window on the same folder.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        // This is the folder's window: the lock is held until this object goes.
        first,
        // Another window holds the folder and was asked to come to the front.
        raisedOther,
        // Another window holds the folder but did not answer (it may still be starting, or be stuck).
        otherSilent,
        // No lock file can be made there (the folder cannot be created or written to); the start-up will
        // say so itself.
        unguarded,
    };

    explicit SingleInstance(const QString &dataDirectory, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder or asks its window to come to the front, waiting at most `wait` for an answer.
    Claim claim(std::chrono::milliseconds wait = std::chrono::seconds(5));

    // The local socket's name for a folder: the same for every spelling of its path.
    static QString serverName(const QString &dataDirectory);

Q_SIGNALS:
    // A second start on this folder asked for the window.
    void raiseRequested();

private:
    bool askToRaise(std::chrono::milliseconds wait);
    void listen();

    QString m_directory;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
