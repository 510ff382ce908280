#include "SuperchatListModel.h"

#include <QtGlobal>

#include <algorithm>

SuperchatListModel::SuperchatListModel(
    const QList<Superchat> &source, std::optional<Platform> platform, QObject *parent)
    : QAbstractListModel(parent)
    , m_source(source)
    , m_platform(platform)
    , m_ownSearch(std::make_unique<SearchMatches>(source))
    , m_search(m_ownSearch.get())
{
    filterRows();
}

SuperchatListModel::SuperchatListModel(const QList<Superchat> &source, const SearchMatches &search,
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
        const Superchat &chat = m_source[sourceIndex];
        if (chat.platform != *m_platform)
            return false;
        if (m_selectedStream && chat.streamId != *m_selectedStream)
            return false;
    }
    return m_search->matches(sourceIndex);
}

bool SuperchatListModel::matches(const Superchat &chat, std::optional<Platform> platform,
    const std::optional<QString> &selectedStream, const QString &query)
{
    if (platform) {
        if (chat.platform != *platform)
            return false;
        if (selectedStream && chat.streamId != *selectedStream)
            return false;
    }
    return SearchMatches::matches(chat, query);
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
    for (qsizetype i = 0; i < m_source.size(); ++i) {
        if (accepts(i))
            m_rows.append(i);
    }
    endResetModel();
    Q_EMIT rowsReset();
    if (count() != oldCount)
        Q_EMIT countChanged();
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
}

void SuperchatListModel::sourceChanged(qsizetype sourceIndex)
{
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), sourceIndex);
    if (it == m_rows.cend() || *it != sourceIndex)
        return;
    const QModelIndex changed = index(int(it - m_rows.cbegin()));
    Q_EMIT dataChanged(changed, changed, { StatusRole, ReadRole });
}

int SuperchatListModel::rowOfId(const QString &id) const
{
    for (int row = 0; row < count(); ++row) {
        if (at(row).id == id)
            return row;
    }
    return -1;
}

int SuperchatListModel::firstUnreadRow() const
{
    for (int row = 0; row < count(); ++row) {
        if (at(row).status == Status::newMsg)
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
    const Superchat &chat = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case AuthorRole:
        return chat.author;
    case IdRole:
        return chat.id;
    case PlatformRole:
        return toName(chat.platform);
    case StreamIdRole:
        return chat.streamId;
    case TypeRole:
        return toName(chat.type);
    case AmountRawRole:
        return chat.amountRaw;
    case AmountValueRole:
        return chat.amountValue;
    case CurrencyRole:
        return chat.currency;
    case MessageRole:
        return chat.message.value_or(QString());
    case HasMessageRole:
        return chat.message.has_value();
    case StickerUrlRole:
        return chat.stickerUrl.value_or(QString());
    case PrimaryColorRole:
        return chat.primaryColor.value_or(QString());
    case TimestampLabelRole:
        return chat.timestampLabel;
    case ReceivedAtRole:
        return chat.receivedAt;
    case StatusRole:
        return toName(chat.status);
    case ReadRole:
        return chat.status != Status::newMsg;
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
