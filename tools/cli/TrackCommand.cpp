#include "TrackCommand.h"

#include "CliOutput.h"
#include "Db.h"
#include "HomeScreenState.h"
#include "MessageRecord.h"
#include "StopWatcher.h"

#include <QCoroSignal>

TrackCommand::TrackCommand(TrackArguments arguments, QObject *parent)
    : QObject(parent)
    , m_arguments(std::move(arguments))
{ }

QCoro::Task<int> TrackCommand::run()
{
    // Watching starts first, so a signal that comes while the database opens is kept.
    StopWatcher stop(m_arguments.runFor);
    Db &db = Db::instance();
    QCoro::Task<> opened = db.init();
    co_await opened;

    HomeScreenOptions options;
    // Nobody could act on an update banner here, and the check would write the window's preferences.
    options.autoCheckForUpdate = false;
    HomeScreenState state(options);
    watch(state);

    for (const QString &address : std::as_const(m_arguments.addresses)) {
        if (stop.isStopRequested())
            break;
        m_currentAddress = address;
        state.setUrlText(address);
        QCoro::Task<> adding = state._addStream();
        co_await adding;
    }
    m_currentAddress.clear();

    int exitCode = 0;
    if (state.streamCount() == 0) {
        if (!stop.isStopRequested())
            CliOutput::err(QStringLiteral("zellmark-cli: no stream to track"));
        exitCode = stop.isStopRequested() ? 0 : 1;
    } else if (!stop.isStopRequested()) {
        co_await qCoro(&stop, &StopWatcher::stopRequested);
    }

    // Stops every client and poller; the streams stay in the database with their messages, as they do
    // when the window closes.
    state.dispose();
    // Queued behind every write the controller started, which therefore are all on disk once it answers.
    QCoro::Task<std::optional<StreamMeta>> flushed = db.getStream(QString());
    co_await flushed;
    co_return exitCode;
}

void TrackCommand::watch(HomeScreenState &state)
{
    connect(&state, &HomeScreenState::noticeRequested, this, [this](const QString &text, int) {
        CliOutput::err(m_currentAddress.isEmpty() ? text : m_currentAddress + QStringLiteral(": ") + text);
    });

    // Stored messages that come back with an added stream arrive as a reset of the list; only messages
    // that arrive while tracking are appended. The All tab lists every message while no search is set,
    // which nothing here ever sets.
    SuperchatListModel *all = state.tabs()->allModel();
    connect(all, &SuperchatListModel::rowsAppended, this, [all](int first, int last) {
        for (int row = first; row <= last; ++row)
            CliOutput::out(MessageRecord::toJsonLine(all->at(row)));
    });

    StreamListModel *streams = state.streams();
    connect(streams, &QAbstractItemModel::dataChanged, this,
        [this, &state](const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
            if (roles.isEmpty() || roles.contains(StreamListModel::ConnectionRole))
                reportStatus(state, topLeft.row(), bottomRight.row());
        });
    connect(streams, &QAbstractItemModel::rowsInserted, this,
        [this, &state](const QModelIndex &, int first, int last) { reportStatus(state, first, last); });
}

void TrackCommand::reportStatus(HomeScreenState &state, int firstRow, int lastRow)
{
    const QList<ActiveStream> &streams = state.activeStreams();
    for (int row = qMax(0, firstRow); row <= lastRow && row < streams.size(); ++row) {
        const ActiveStream &stream = streams.at(row);
        const std::pair<QString, std::optional<QString>> now { toName(stream.status.connection),
            stream.status.note };
        const auto previous = m_reported.constFind(stream.ref.id);
        if (previous != m_reported.cend() && *previous == now)
            continue;
        m_reported.insert(stream.ref.id, now);
        QString line = stream.ref.id + QStringLiteral(": ") + now.first;
        if (now.second)
            line += QStringLiteral(" (") + *now.second + QLatin1Char(')');
        CliOutput::err(line);
    }
}
