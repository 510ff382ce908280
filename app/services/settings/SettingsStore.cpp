#include "SettingsStore.h"

#include "AppPaths.h"
#include "PrivateFiles.h"
#include "SettingsLogging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <QCoroFuture>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

Q_LOGGING_CATEGORY(lcSettings, "zellmark.settings")

namespace {

const QString integerTag = QStringLiteral("int64");

struct SharedStore
{
    QString directory;
    std::shared_ptr<SettingsStore> store;
};

SharedStore &sharedStore()
{
    static SharedStore shared;
    return shared;
}

void releaseSharedStore()
{
    // Runs while the application object is still alive, so the worker can finish its queued writes
    // before its thread is stopped.
    sharedStore().store.reset();
}

// A rename is durable only once the folder's entry is on disk too. Filesystems that cannot sync a
// folder say so with EINVAL; that is no failure of ours.
void syncDirectory(const QString &directory)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0 && error != EINVAL)
        throw SettingsError(
            QStringLiteral("could not flush the folder %1 to disk (errno %2)").arg(directory).arg(error));
#else
    Q_UNUSED(directory);
#endif
}

} // namespace

SettingsStore::SettingsStore(const QString &directory)
    : m_filePath(QDir(directory).filePath(fileName()))
    , m_io(QStringLiteral("settings-io"))
{ }

SettingsStore::~SettingsStore() = default;

QCoro::Task<std::shared_ptr<SettingsStore>> SettingsStore::shared()
{
    // Held across the wait, so a switch of folder meanwhile cannot free the store under us.
    std::shared_ptr<SettingsStore> store = sharedUnloaded();
    co_await store->load();
    co_return store;
}

std::shared_ptr<SettingsStore> SettingsStore::sharedUnloaded()
{
    SharedStore &shared = sharedStore();
    if (!shared.store) {
        QString directory = shared.directory;
        if (directory.isEmpty())
            directory = AppPaths::dataDirectory();
        if (directory.isEmpty())
            throw SettingsError(QStringLiteral("no application data folder to keep the settings in"));
        static const bool cleanupRegistered = [] {
            qAddPostRoutine(releaseSharedStore);
            return true;
        }();
        Q_UNUSED(cleanupRegistered);
        shared.store = std::make_shared<SettingsStore>(directory);
    }
    return shared.store;
}

void SettingsStore::setSharedDirectory(const QString &directory)
{
    SharedStore &shared = sharedStore();
    shared.directory = directory;
    shared.store.reset();
}

QCoro::Task<void> SettingsStore::load()
{
    if (m_loaded)
        co_return;
    // Callers that arrive while the file is being read share that one read.
    if (!m_loading) {
        m_loading = m_io.submit([path = m_filePath] { return readFile(path); });
        ++m_loadAttempt;
    }
    const quint64 attempt = m_loadAttempt;
    const QFuture<QJsonObject> loading = *m_loading;
    try {
        const QJsonObject values = co_await loading;
        if (!m_loaded) {
            m_values = values;
            for (auto it = m_unloadedWrites.constBegin(); it != m_unloadedWrites.constEnd(); ++it)
                m_values.insert(it.key(), it.value());
            m_unloadedWrites = {};
            m_loaded = true;
            m_loading.reset();
        }
    } catch (...) {
        if (attempt == m_loadAttempt)
            m_loading.reset();
        throw;
    }
}

QCoro::Task<void> SettingsStore::setValue(QString key, Value value)
{
    const QJsonValue encoded = encode(value);
    // Take a place in line now, before any wait: several writes may all be waiting for the first load,
    // and the order in which those waits resume is not the order in which the writes were made.
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    const std::optional<QFuture<void>> previous = m_lastWrite;
    m_lastWrite = turn->future();
    const quint64 number = ++m_writeCount;
    m_latestWriteOf.insert(key, number);
    // Readers see the new value at once: a loaded store shows it now, an unloaded one as soon as it has
    // read the file.
    if (m_loaded)
        m_values.insert(key, encoded);
    else
        m_unloadedWrites.insert(key, encoded);

    try {
        if (previous) {
            try {
                const QFuture<void> before = *previous;
                co_await before;
            } catch (...) {
                // The earlier write's failure is its own caller's to handle.
            }
        }
        if (!m_loaded)
            co_await load(); // never replace a file we have not read
        // Writes made while this one waited are already shown; putting this older value back would
        // let readers see a value that no longer holds until the later writes come round.
        if (m_latestWriteOf.value(key) == number)
            m_values.insert(key, encoded);
        // Each write carries the whole map as it is now; the worker writes them in order, so the file
        // always ends with the latest state.
        const QByteArray contents = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
        const QFuture<void> written
            = m_io.submit([path = m_filePath, contents] { writeFile(path, contents); });
        co_await written;
    } catch (...) {
        // A value that never reached the file is not shown once the store loads.
        if (!m_loaded && m_latestWriteOf.value(key) == number)
            m_unloadedWrites.remove(key);
        turn->finish();
        throw;
    }
    turn->finish();
}

std::optional<SettingsStore::Value> SettingsStore::decode(const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double:
        return json.toDouble();
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Array: {
        // Only a list of texts; an array holding anything else reads as absent, like any unknown shape.
        QStringList texts;
        for (const QJsonValue &item : json.toArray()) {
            if (!item.isString())
                return std::nullopt;
            texts.append(item.toString());
        }
        return texts;
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        const QJsonValue digits = object.value(integerTag);
        if (object.size() != 1 || !digits.isString())
            return std::nullopt;
        bool ok = false;
        const qlonglong number = digits.toString().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return std::int64_t { number };
    }
    default:
        return std::nullopt;
    }
}

QJsonValue SettingsStore::encode(const Value &value)
{
    return std::visit(
        [](const auto &v) -> QJsonValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>)
                return QJsonObject { { integerTag, QString::number(qlonglong { v }) } };
            else if constexpr (std::is_same_v<T, QStringList>)
                return QJsonArray::fromStringList(v);
            else
                return QJsonValue(v);
        },
        value);
}

std::optional<QJsonObject> SettingsStore::parseContents(const QByteArray &contents, QString *reason)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(contents, &parseError);
    if (parseError.error == QJsonParseError::NoError && document.isObject())
        return document.object();
    if (reason) {
        *reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                               : QStringLiteral("not a JSON object");
    }
    return std::nullopt;
}

QJsonObject SettingsStore::readFile(const QString &filePath)
{
    // Also false when a parent of the path is not a folder: nothing stored yet, a later write reports it.
    if (!QFileInfo::exists(filePath))
        return {};
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsError(
            QStringLiteral("could not open %1 for reading: %2").arg(filePath, file.errorString()));
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SettingsError(QStringLiteral("could not read %1: %2").arg(filePath, file.errorString()));
    file.close();

    QString reason;
    if (std::optional<QJsonObject> values = parseContents(contents, &reason))
        return *values;

    // A damaged file would otherwise fail every start from now on. Keep it for inspection and start
    // from the defaults.
    const QString asidePath = setAside(filePath);
    qCWarning(lcSettings).noquote() << "[Settings] unreadable settings file" << filePath
                                    << QLatin1Char('(') + reason + QLatin1Char(')') << "moved to" << asidePath
                                    << "; starting with defaults";
    return {};
}

QString SettingsStore::setAside(const QString &filePath)
{
    const QString base = filePath + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    QString asidePath = base;
    for (int n = 2; QFileInfo::exists(asidePath); ++n)
        asidePath = base + QLatin1Char('-') + QString::number(n);
    QFile file(filePath);
    if (!file.rename(asidePath))
        throw SettingsError(
            QStringLiteral("could not move the unreadable %1 aside: %2").arg(filePath, file.errorString()));
    return asidePath;
}

void SettingsStore::writeFile(const QString &filePath, const QByteArray &contents)
{
    const QString directory = QFileInfo(filePath).absolutePath();
    if (!PrivateFiles::makeFolder(directory))
        throw SettingsError(QStringLiteral("could not create the folder %1").arg(directory));
    // QSaveFile writes a temporary file, syncs it to disk and renames it over the old one on commit.
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly))
        throw SettingsError(
            QStringLiteral("could not open %1 for writing: %2").arg(filePath, file.errorString()));
    // It holds the overlay's token: the user's alone, before anything is written to it.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    file.write(contents);
    if (!file.commit())
        throw SettingsError(QStringLiteral("could not write %1: %2").arg(filePath, file.errorString()));
    syncDirectory(directory);
}
