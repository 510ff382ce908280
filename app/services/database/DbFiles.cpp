#include "DbFiles.h"

#include "DbConnection.h"
#include "DbLogging.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <stdexcept>
#include <utility>

namespace DbFiles {

QString damagedName(const QDateTime &now)
{
    return QString::fromLatin1(DbConnection::fileName) + QStringLiteral(".damaged-")
        + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

QString moveAside(const QString &directory, const QDateTime &now)
{
    const QDir folder(directory);
    const QString base = folder.filePath(QString::fromLatin1(DbConnection::fileName));
    QString target = folder.filePath(damagedName(now));
    // Two moves within one second keep both files.
    for (int n = 2; QFile::exists(target); ++n)
        target = folder.filePath(damagedName(now) + QStringLiteral("-%1").arg(n));

    // The log goes first and the file last: a log left beside a new, empty database would be replayed
    // into it. On a failure every file moved so far goes back.
    QList<std::pair<QString, QString>> moved;
    for (const QString &suffix : { QStringLiteral("-wal"), QStringLiteral("-shm"), QString() }) {
        const QString from = base + suffix;
        if (!QFile::exists(from))
            continue;
        const QString to = target + suffix;
        if (!QFile::rename(from, to)) {
            for (const auto &[original, renamed] : std::as_const(moved))
                QFile::rename(renamed, original);
            throw std::runtime_error(
                "cannot move " + QDir::toNativeSeparators(from).toStdString() + " aside");
        }
        moved.append({ from, to });
    }
    qCWarning(lcDb).noquote() << "damaged database moved aside to" << QDir::toNativeSeparators(target);
    return QDir::toNativeSeparators(target);
}

} // namespace DbFiles
