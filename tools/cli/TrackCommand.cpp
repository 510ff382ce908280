#include "TrackCommand.h"

#include "AppPaths.h"
#include "CliOutput.h"
#include "Db.h"
#include "MessageRecord.h"
#include "PrivateFiles.h"
#include "StopWatcher.h"
#include "TrackingCore.h"

#include <QDir>
#include <QLockFile>

#include <QCoroSignal>

#include <algorithm>

TrackCommand::TrackCommand(TrackArguments arguments, QObject *parent)
    : QObject(parent)
    , m_arguments(std::move(arguments))
{ }

QCoro::Task<int> TrackCommand::run()
{
    // Watching starts first, so a signal that comes while the database opens is kept.
    StopWatcher stop(m_arguments.runFor);
    // One tracker per data folder: a second one would follow the same streams into the same file. (The
    // window may run beside it; the database's busy timeout and retries keep both writers whole.)
    const QString folder = AppPaths::dataDirectory();
    QLockFile lock(QDir(folder).filePath(QStringLiteral("zellmark-cli.lock")));
    // Only a lock whose process is gone is stale: a tracker may run for days.
    lock.setStaleLockTime(0);
    if (PrivateFiles::makeFolder(folder) && !lock.tryLock(0) && lock.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        lock.getLockInfo(&pid, &host, &application);
        CliOutput::err(QStringLiteral("zellmark-cli: another zellmark-cli (process %1) is tracking in %2")
                           .arg(pid)
                           .arg(QDir::toNativeSeparators(folder)));
        co_return alreadyTracking;
    }
    Db &db = Db::instance();
    QCoro::Task<> opened = db.init();
    co_await opened;

    TrackingOptions options;
    // Its streams are not the window's: they neither replace nor take up the window's resume offer.
    options.rememberStreams = false;
    // Nothing lists the messages: only the database holds them, so a tracker left running for days
    // stays the size it started at.
    options.keepMessages = false;
    m_arguments.timing.applyTo(options);
    TrackingCore core(options);
    watch(core, stop);

    for (const QString &address : std::as_const(m_arguments.addresses)) {
        if (stop.isStopRequested())
            break;
        m_currentAddress = address;
        // The database may fail a step of the add (another program holding its lock for longer than the busy
        // timeout); the stream is tracked all the same when its client started, and its messages wait.
        try {
            QCoro::Task<bool> adding = core.addAddress(address);
            co_await adding;
        } catch (const std::exception &error) {
            CliOutput::err(address + QStringLiteral(": ") + QString::fromUtf8(error.what()));
        }
    }
    m_currentAddress.clear();

    int exitCode = 0;
    if (core.streamCount() == 0) {
        if (!stop.isStopRequested())
            CliOutput::err(QStringLiteral("zellmark-cli: no stream to track"));
        exitCode = stop.isStopRequested() ? 0 : noStream;
    } else if (!stop.isStopRequested()) {
        if (everyStreamFailed(core))
            stop.request(QStringLiteral("every stream failed"));
        else
            co_await qCoro(&stop, &StopWatcher::stopRequested);
    }
    if (everyStreamFailed(core)) {
        CliOutput::err(QStringLiteral("zellmark-cli: every stream failed"));
        exitCode = noStream;
    }

    // Stops every client and poller; the streams stay in the database with their messages, as they do
    // when the window closes.
    core.dispose();
    // Behind every write the controller started: the messages in flight are stored (and printed) now, and
    // those that cannot be stored even at this last try go to the rescue file. From here the waiting count
    // drops to none either way: only the outcome below says which way.
    m_finishing = true;
    m_unsavedLine.stop();
    QCoro::Task<DbFlush> finishing = db.finishWrites();
    const DbFlush flush = co_await finishing;
    if (flush.unsaved > 0) {
        CliOutput::err(
            QStringLiteral("zellmark-cli: %1 paid message%2 could not be saved (%3); written to %4")
                .arg(flush.unsaved)
                .arg(flush.unsaved == 1 ? QString() : QStringLiteral("s"), flush.reason,
                    flush.rescuePath.isEmpty() ? QStringLiteral("standard error (no folder took the file)")
                                               : flush.rescuePath));
    } else if (m_unsavedReported > 0) {
        CliOutput::err(QStringLiteral("zellmark-cli: every waiting paid message is saved"));
    }
    if (flush.unsaved > 0 || db.status()->rejectedCount() > 0)
        exitCode = messagesUnsaved;
    co_return exitCode;
}

bool TrackCommand::everyStreamFailed(const TrackingCore &core)
{
    const QList<ActiveStream> &streams = core.activeStreams();
    return !streams.isEmpty()
        && std::all_of(streams.cbegin(), streams.cend(),
            [](const ActiveStream &stream) { return stream.status.connection == ChatConnection::failed; });
}

void TrackCommand::watch(TrackingCore &core, StopWatcher &stop)
{
    connect(&core, &TrackingCore::noticeRequested, this, [this](const QString &text, int) {
        CliOutput::err(m_currentAddress.isEmpty() ? text : m_currentAddress + QStringLiteral(": ") + text);
    });

    // Only messages that arrive while tracking are stored, hence printed; those that come back with an
    // added stream were stored before.
    connect(&core, &TrackingCore::superchatStored, this,
        [](const Superchat &message) { CliOutput::out(MessageRecord::toJsonLine(message)); });

    StorageStatus *storage = core.storage();
    connect(storage, &StorageStatus::changed, this, [this, storage] { reportStorage(*storage); });
    m_unsavedLine.setSingleShot(true);
    m_unsavedLine.setInterval(UnsavedLineInterval);
    connect(&m_unsavedLine, &QTimer::timeout, this, [this, storage] { reportUnsavedCount(*storage); });

    const auto statusChanged = [this, &core, &stop](int row) {
        reportStatus(core, row);
        // A failed stream stays failed: with all of them failed nothing more can come.
        if (m_currentAddress.isEmpty() && everyStreamFailed(core))
            stop.request(QStringLiteral("every stream failed"));
    };
    connect(&core, &TrackingCore::streamChanged, this,
        [statusChanged](int row, TrackingCore::StreamChange change) {
            if (change == TrackingCore::StreamChange::status)
                statusChanged(row);
        });
    connect(&core, &TrackingCore::streamAdded, this, statusChanged);
}

void TrackCommand::reportStorage(const StorageStatus &storage)
{
    // The last writes empty the wait whatever becomes of it; the exit lines tell.
    if (m_finishing)
        return;
    // When the trouble starts and ends, and the count while it lasts, at most once a second: a busy stream
    // adds to the wait many times a second.
    const int unsaved = storage.unsavedCount();
    if (unsaved == 0 && m_unsavedReported > 0) {
        m_unsavedLine.stop();
        CliOutput::err(QStringLiteral("zellmark-cli: every waiting paid message is saved"));
        m_unsavedReported = 0;
    } else if (unsaved > 0 && !m_unsavedLine.isActive()) {
        reportUnsavedCount(storage);
    }

    const int rejected = storage.rejectedCount();
    if (rejected > m_rejectedReported)
        CliOutput::err(QStringLiteral("zellmark-cli: ")
            + StorageStatus::rejectedText(
                rejected - m_rejectedReported, storage.report().rejectedReason, storage.rescuePath()));
    m_rejectedReported = rejected;
}

void TrackCommand::reportUnsavedCount(const StorageStatus &storage)
{
    const int unsaved = storage.unsavedCount();
    if (m_finishing || unsaved == 0 || unsaved == m_unsavedReported)
        return;
    CliOutput::err(QStringLiteral("zellmark-cli: ")
        + StorageStatus::unsavedText(unsaved, storage.report().reason) + QStringLiteral("; trying again"));
    m_unsavedReported = unsaved;
    // The next change is said when this runs out.
    m_unsavedLine.start();
}

void TrackCommand::reportStatus(const TrackingCore &core, int row)
{
    const QList<ActiveStream> &streams = core.activeStreams();
    if (row < 0 || row >= streams.size())
        return;
    const ActiveStream &stream = streams.at(row);
    const std::pair<QString, std::optional<QString>> now { toName(stream.status.connection),
        stream.status.note };
    const auto previous = m_reported.constFind(stream.ref.id);
    if (previous != m_reported.cend() && *previous == now)
        return;
    m_reported.insert(stream.ref.id, now);
    QString line = stream.ref.id + QStringLiteral(": ") + now.first;
    if (now.second)
        line += QStringLiteral(" (") + *now.second + QLatin1Char(')');
    CliOutput::err(line);
}
