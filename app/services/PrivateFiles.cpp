#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

Q_LOGGING_CATEGORY(lcFiles, "zellmark.files")

constexpr QFile::Permissions FolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
constexpr QFile::Permissions FileMode
    = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

void setMode(const QString &path, QFile::Permissions mode)
{
#ifdef Q_OS_UNIX
    if (!QFile::setPermissions(path, mode))
        qCWarning(lcFiles).noquote() << "cannot make" << QDir::toNativeSeparators(path) << "private";
#else
    Q_UNUSED(path);
    Q_UNUSED(mode);
#endif
}

} // namespace

namespace PrivateFiles {

bool makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    setMode(path, FolderMode);
    return true;
}

void tightenFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const QFileInfo folder(path);
    if (!folder.isDir() || folder.isSymLink())
        return;
    if ((folder.permissions() & ~FolderMode) != 0)
        setMode(path, FolderMode);
    const QDir dir(path);
    for (const QFileInfo &file :
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if ((file.permissions() & ~FileMode) != 0)
            setMode(file.absoluteFilePath(), FileMode);
    }
#else
    Q_UNUSED(path);
#endif
}

void tightenFile(const QString &path)
{
    setMode(path, FileMode);
}

bool makeOwnFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status
    {
    };
    // lstat: a link planted under the name is not followed.
    if (::lstat(native.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return false;
    if ((status.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return false;
    return true;
#else
    return QDir().mkpath(path);
#endif
}

} // namespace PrivateFiles
