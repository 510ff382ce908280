#include "SuperchatListModel.h"

#include <QtGlobal>

#include <algorithm>
#include <limits>
#include <utility>

SuperchatListModel::SuperchatListModel(
    const ListedSuperchats &source, std::optional<Platform> platform, QObject *parent)
    : QAbstractListModel(parent)
    , m_source(source)
    , m_platform(platform)
    , m_ownSearch(std::make_unique<SearchMatches>(source))
    , m_search(m_ownSearch.get())
{
    filterRows();
}

SuperchatListModel::SuperchatListModel(const ListedSuperchats &source, const SearchMatches &search,
    std::optional<Platform> platform, QObject *parent)
    : QAbstractListModel(parent)
    , m_source(source)
    , m_platform(platform)
    , m_query(search.query())
    , m_search(&search)
{
    filterRows();
}

bool SuperchatListModel::setFilter(const std::optional<QString> &selectedStream, const QString &query)
{
    const std::optional<QString> selected = m_platform ? selectedStream : std::nullopt;
    if (selected == m_selectedStream && query == m_query)
        return false;
    m_selectedStream = selected;
    m_query = query;
    if (m_ownSearch)
        m_ownSearch->setQuery(query);
    Q_ASSERT(m_search->query() == m_query);
    filterRows();
    return true;
}

bool SuperchatListModel::accepts(qsizetype sourceIndex) const
{
    if (m_platform) {
        if (m_source.platform(sourceIndex) != *m_platform)
            return false;
        if (m_selectedStream && m_source.streamId(sourceIndex) != *m_selectedStream)
            return false;
    }
    return m_search->matches(sourceIndex);
}

bool SuperchatListModel::matches(const ListedSuperchats &list, qsizetype index,
    std::optional<Platform> platform, const std::optional<QString> &selectedStream, const QString &query)
{
    if (platform) {
        if (list.platform(index) != *platform)
            return false;
        if (selectedStream && list.streamId(index) != *selectedStream)
            return false;
    }
    return SearchMatches::matches(list, index, query);
}

void SuperchatListModel::refilter()
{
    if (m_ownSearch)
        m_ownSearch->rebuild();
    filterRows();
}

void SuperchatListModel::filterRows()
{
    Q_ASSERT(m_search->query() == m_query);
    const int oldCount = count();
    beginResetModel();
    m_rows.clear();
    int unread = 0;
    for (qsizetype i = 0; i < m_source.size(); ++i) {
        if (accepts(i)) {
            m_rows.append(i);
            if (m_source.status(i) == Status::newMsg)
                ++unread;
        }
    }
    endResetModel();
    // Other rows now: what was new is no longer where it was.
    setNewCount(0, -1);
    Q_EMIT rowsReset();
    if (count() != oldCount)
        Q_EMIT countChanged();
    setUnread(unread);
}

void SuperchatListModel::setUnread(int unread)
{
    if (unread == m_unread)
        return;
    m_unread = unread;
    Q_EMIT unreadCountChanged();
}

void SuperchatListModel::setNewCount(int count, int firstRow)
{
    m_firstNewRow = firstRow;
    if (count == m_newCount)
        return;
    m_newCount = count;
    Q_EMIT newCountChanged();
}

void SuperchatListModel::setFollowing(bool following)
{
    if (following == m_following)
        return;
    m_following = following;
    // Back at the end: whatever arrived meanwhile is in view.
    if (following)
        setNewCount(0, -1);
    Q_EMIT followingChanged();
}

int SuperchatListModel::takeFirstNewRow()
{
    const int first = m_firstNewRow;
    setNewCount(0, -1);
    if (first < 0 || first >= count())
        return -1;
    for (int row = first; row < count(); ++row) {
        if (m_source.status(m_rows[row]) == Status::newMsg)
            return row;
    }
    return first;
}

QString SuperchatListModel::idAt(int row) const
{
    return row >= 0 && row < count() ? m_source.id(m_rows[row]) : QString();
}

void SuperchatListModel::sourceAppended()
{
    const qsizetype index = m_source.size() - 1;
    if (index < 0)
        return;
    if (m_ownSearch)
        m_ownSearch->appended();
    if (!accepts(index))
        return;
    const int row = count();
    beginInsertRows({}, row, row);
    m_rows.append(index);
    endInsertRows();
    Q_EMIT rowsAppended(row, row);
    Q_EMIT countChanged();
    if (m_source.status(index) == Status::newMsg)
        setUnread(m_unread + 1);
    if (m_following)
        Q_EMIT scrollToEndRequested();
    else
        setNewCount(m_newCount + 1, m_firstNewRow < 0 ? row : m_firstNewRow);
}

void SuperchatListModel::sourceInserted(const QList<qsizetype> &insertedAt)
{
    if (m_ownSearch)
        m_ownSearch->inserted(insertedAt);
    // The rows listed so far at their new source indices, with the new messages this tab takes between
    // them. A listed message moves up by the number of messages inserted before it: the j-th inserted one
    // comes before the listed one at old index o exactly when it lands at or before o + j.
    QList<qsizetype> rows;
    rows.reserve(m_rows.size());
    QList<int> added; // rows of `rows` that are new
    qsizetype next = 0;
    const auto takeInsertedUpTo = [&](qsizetype limit) {
        for (; next < insertedAt.size() && insertedAt[next] <= limit + next; ++next) {
            if (accepts(insertedAt[next])) {
                added.append(int(rows.size()));
                rows.append(insertedAt[next]);
            }
        }
    };
    for (const qsizetype old : std::as_const(m_rows)) {
        takeInsertedUpTo(old);
        rows.append(old + next);
    }
    takeInsertedUpTo(std::numeric_limits<qsizetype>::max() / 2);
    if (added.isEmpty()) {
        // The same messages in the same order: nothing the views show has changed.
        m_rows = std::move(rows);
        return;
    }

    int unread = m_unread;
    for (const int row : std::as_const(added)) {
        if (m_source.status(rows[row]) == Status::newMsg)
            ++unread;
    }
    // Runs of consecutive new rows, each announced as one insertion.
    QList<std::pair<int, int>> runs;
    for (const int row : std::as_const(added)) {
        if (!runs.isEmpty() && runs.constLast().second == row - 1)
            runs.last().second = row;
        else
            runs.append({ row, row });
    }
    if (runs.size() > MaxInsertedRuns) {
        // Messages interleaved with the listed ones: one reset costs the views less than many insertions.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        setNewCount(0, -1);
        Q_EMIT rowsReset();
    } else {
        // The listed rows at their new indices first, then each run in order, so that the rows agree with
        // what has been announced at every step.
        QList<qsizetype> listed;
        listed.reserve(rows.size());
        for (qsizetype row = 0, run = 0; row < rows.size(); ++row) {
            if (run < runs.size() && row >= runs[run].first) {
                row = runs[run++].second;
                continue;
            }
            listed.append(rows[row]);
        }
        m_rows = std::move(listed);
        int firstNew = m_firstNewRow;
        for (const auto &[first, last] : std::as_const(runs)) {
            beginInsertRows({}, first, last);
            m_rows.insert(first, last - first + 1, 0);
            std::copy(rows.cbegin() + first, rows.cbegin() + last + 1, m_rows.begin() + first);
            endInsertRows();
            if (firstNew >= first)
                firstNew += last - first + 1;
            Q_EMIT rowsAppended(first, last);
        }
        m_firstNewRow = firstNew;
    }
    Q_EMIT countChanged();
    setUnread(unread);
}

void SuperchatListModel::sourceStatusChanged(qsizetype sourceIndex, bool wasUnread)
{
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), sourceIndex);
    if (it == m_rows.cend() || *it != sourceIndex)
        return;
    const QModelIndex changed = index(int(it - m_rows.cbegin()));
    Q_EMIT dataChanged(changed, changed, { StatusRole, ReadRole });
    const bool unread = m_source.status(sourceIndex) == Status::newMsg;
    if (unread != wasUnread)
        setUnread(m_unread + (unread ? 1 : -1));
}

void SuperchatListModel::statusesChanged()
{
    if (count() == 0)
        return;
    Q_EMIT dataChanged(index(0), index(count() - 1), { StatusRole, ReadRole });
    int unread = 0;
    for (const qsizetype sourceIndex : std::as_const(m_rows)) {
        if (m_source.status(sourceIndex) == Status::newMsg)
            ++unread;
    }
    setUnread(unread);
}

int SuperchatListModel::rowOfId(const QString &id) const
{
    for (int row = 0; row < count(); ++row) {
        if (m_source.id(m_rows[row]) == id)
            return row;
    }
    return -1;
}

int SuperchatListModel::firstUnreadRow() const
{
    for (int row = 0; row < count(); ++row) {
        if (m_source.status(m_rows[row]) == Status::newMsg)
            return row;
    }
    return -1;
}

int SuperchatListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant SuperchatListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ListedSuperchats &list = m_source;
    const qsizetype i = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case AuthorRole:
        return list.author(i);
    case IdRole:
        return list.id(i);
    case PlatformRole:
        return toName(list.platform(i));
    case StreamIdRole:
        return list.streamId(i);
    case TypeRole:
        return toName(list.type(i));
    case AmountRawRole:
        return list.amountRaw(i);
    case AmountValueRole:
        return list.amountValue(i);
    case CurrencyRole:
        return list.currency(i);
    case MessageRole:
        return list.hasMessage(i) ? list.messageText(i) : QString();
    case HasMessageRole:
        return list.hasMessage(i);
    case StickerUrlRole:
        return list.stickerUrl(i).value_or(QString());
    case PrimaryColorRole:
        return list.primaryColor(i).value_or(QString());
    case TimestampLabelRole:
        return list.timestampLabel(i);
    case ReceivedAtRole:
        return list.receivedAt(i);
    case StatusRole:
        return toName(list.status(i));
    case ReadRole:
        return list.status(i) != Status::newMsg;
    }
    return {};
}

QHash<int, QByteArray> SuperchatListModel::roleNames() const
{
    return {
        { IdRole, "messageId" },
        { PlatformRole, "platform" },
        { StreamIdRole, "streamId" },
        { TypeRole, "type" },
        { AuthorRole, "author" },
        { AmountRawRole, "amountRaw" },
        { AmountValueRole, "amountValue" },
        { CurrencyRole, "currency" },
        { MessageRole, "message" },
        { HasMessageRole, "hasMessage" },
        { StickerUrlRole, "stickerUrl" },
        { PrimaryColorRole, "primaryColor" },
        { TimestampLabelRole, "timestampLabel" },
        { ReceivedAtRole, "receivedAt" },
        { StatusRole, "status" },
        { ReadRole, "read" },
    };
}
