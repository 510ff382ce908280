#pragma once

#include "SerialExecutor.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QJsonObject>
#include <QPromise>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

// A load or a write of the settings file failed (other than an unreadable file, which is set aside).
class SettingsError : public std::runtime_error
{
public:
    explicit SettingsError(const QString &what)
        : std::runtime_error(what.toStdString())
    { }
};

// The persistent key-value store behind Settings: one JSON object in "settings.json", values of five
// types. Booleans, reals, texts and lists of texts are plain JSON values (a list is an array of strings).
// A 64-bit integer is written as {"int64": "<decimal digits>"}, because a JSON number is a double and
// would lose integers beyond 2^53; the tagged form also keeps integers and reals apart on reading. A value of
// any other shape is kept in the file untouched but reads as absent.
//
// The map lives on the UI thread; every file access runs on the store's own worker, in submission order,
// so the UI never waits on a disk flush. A write replaces the whole file atomically (temporary file,
// fsync, rename), so a crash leaves either the previous file or the new one. A file that cannot be parsed
// is moved aside once and the store starts empty, so a damaged file never stops the application from
// starting; any other I/O failure reaches the caller as a SettingsError.
class SettingsStore
{
public:
    using Value = std::variant<bool, double, std::int64_t, QString, QStringList>;

    explicit SettingsStore(const QString &directory);
    ~SettingsStore();

    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    static QString fileName() { return QStringLiteral("settings.json"); }
    QString filePath() const { return m_filePath; }

    // The process's store, loaded before it is handed out. A failed load is retried by the next call.
    static QCoro::Task<std::shared_ptr<SettingsStore>> shared();
    // The process's store at once, perhaps not loaded yet (setValue waits for the load itself).
    static std::shared_ptr<SettingsStore> sharedUnloaded();
    // Points the shared store at another folder; the next shared() loads from there. Writes already
    // started on the previous store still complete. Defaults to the per-user application-data folder.
    static void setSharedDirectory(const QString &directory);

    // Reads the file once; later calls return at once.
    QCoro::Task<void> load();
    bool isLoaded() const { return m_loaded; }

    // The value of key when it is stored with type T; absent when missing or stored with another type.
    template<typename T> std::optional<T> value(const QString &key) const
    {
        const std::optional<Value> stored = decode(m_values.value(key));
        if (stored && std::holds_alternative<T>(*stored))
            return std::get<T>(*stored);
        return std::nullopt;
    }

    // The value of key as the file holds it, whatever its shape; undefined when missing.
    QJsonValue stored(const QString &key) const { return m_values.value(key); }

    // Changes the value at once (later reads see it) and completes once the file holding it is on disk.
    // Writes complete in the order they were made.
    // Arguments are taken by value: the caller need not keep them alive while it does not wait.
    QCoro::Task<void> setValue(QString key, Value value);

    // The stored values of a settings file's contents; none when they are not one JSON object, with the
    // reason in `reason`.
    static std::optional<QJsonObject> parseContents(const QByteArray &contents, QString *reason = nullptr);
    // A stored value in one of the four types; none for any other shape.
    static std::optional<Value> decode(const QJsonValue &json);
    static QJsonValue encode(const Value &value);

private:
    // Run on the worker.
    static QJsonObject readFile(const QString &filePath);
    static void writeFile(const QString &filePath, const QByteArray &contents);
    static QString setAside(const QString &filePath);

    QString m_filePath;
    QJsonObject m_values;
    bool m_loaded = false;
    std::optional<QFuture<QJsonObject>> m_loading;
    // Completes when the latest write made so far has completed; each write waits for the one before.
    std::optional<QFuture<void>> m_lastWrite;
    // Values written before the load, shown over the file's once it is read.
    QJsonObject m_unloadedWrites;
    // The number of the latest write of each key: a write that waited in line shows its value only if
    // no later write of the same key has been made meanwhile.
    QHash<QString, quint64> m_latestWriteOf;
    quint64 m_writeCount = 0;
    quint64 m_loadAttempt = 0;
    // Last member: destroyed first, so it finishes the queued writes while the rest is still intact.
    SerialExecutor m_io;
};
