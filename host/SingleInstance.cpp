#include "SingleInstance.h"

#include "AppPaths.h"
#include "PrivateFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {

constexpr const char *raiseRequest = "raise\n";
constexpr const char *raisedReply = "raised\n";

} // namespace

SingleInstance::SingleInstance(const QString &dataDirectory, QObject *parent)
    : QObject(parent)
    , m_directory(dataDirectory)
{ }

SingleInstance::~SingleInstance() = default;

QString SingleInstance::serverName(const QString &dataDirectory)
{
    return QStringLiteral("zellmark-") + AppPaths::folderKey(dataDirectory);
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds wait)
{
    if (m_directory.isEmpty() || !PrivateFiles::makeFolder(m_directory))
        return Claim::unguarded;
    m_lock = std::make_unique<QLockFile>(QDir(m_directory).filePath(QStringLiteral("zellmark.lock")));
    // Only a lock whose process is gone is stale: a window open for days still holds its folder.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return Claim::first;
    }
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    if (error != QLockFile::LockFailedError)
        return Claim::unguarded;
    return askToRaise(wait) ? Claim::raisedOther : Claim::otherSilent;
}

void SingleInstance::listen()
{
    const QString name = serverName(m_directory);
    // Holding the lock, any socket of that name was left behind by a window that is gone.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(name)) {
        qWarning("zellmark: cannot listen for other starts on this data folder: %s",
            qPrintable(m_server->errorString()));
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                if (socket->readLine(64) == raiseRequest) {
                    Q_EMIT raiseRequested();
                    socket->write(raisedReply);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::askToRaise(std::chrono::milliseconds wait)
{
    const QString name = serverName(m_directory);
    const QDeadlineTimer deadline(wait);
    // The first window listens right after taking the lock; a start at the same moment may find the lock
    // taken and the socket not there yet.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 1)))) {
            socket.write(raiseRequest);
            socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 1)));
            while (!socket.canReadLine()
                && socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)))) { }
            return socket.canReadLine() && socket.readLine(64) == raisedReply;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}
