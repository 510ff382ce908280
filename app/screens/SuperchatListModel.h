#pragma once

#include "Enums.h"
#include "SearchMatches.h"
#include "Superchat.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

// The paid messages one tab lists: a filtered view of the controller's message list, in its order. The
// model keeps indices into that list rather than copies, so a read toggle shows in every tab at once.
// Updates are incremental where it matters: a message arriving at the end costs O(1), a changed message
// O(log n); a new filter or a reordered source refilters once.
class SuperchatListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One tab of the main screen, made by its state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        PlatformRole,
        StreamIdRole,
        TypeRole,
        AuthorRole,
        AmountRawRole,
        AmountValueRole,
        CurrencyRole,
        MessageRole,
        HasMessageRole,
        StickerUrlRole,
        PrimaryColorRole,
        TimestampLabelRole,
        ReceivedAtRole,
        StatusRole,
        ReadRole,
    };
    Q_ENUM(Role)

    // No platform: the All tab, which ignores the stream selection.
    SuperchatListModel(
        const QList<Superchat> &source, std::optional<Platform> platform, QObject *parent = nullptr);
    // A tab reading the search flags shared by all tabs over the same source. Their owner keeps them in
    // step with the source and sets their query before it tells this model (refilter, sourceAppended,
    // setFilter), so the text of a message is compared once however many tabs list it.
    SuperchatListModel(const QList<Superchat> &source, const SearchMatches &search,
        std::optional<Platform> platform, QObject *parent = nullptr);

    std::optional<Platform> platform() const { return m_platform; }

    // The stream selected for this tab's platform (none: every stream) and the search text in force.
    // Refilters once when either changed, and says whether it did.
    bool setFilter(const std::optional<QString> &selectedStream, const QString &query);
    // Whether the source message at this index belongs in this tab.
    bool accepts(qsizetype sourceIndex) const;
    // The rule of every tab: the platform's messages (all with none), of the selected stream when one is
    // selected, and with a query only those whose author or message contains it, ignoring case.
    static bool matches(const Superchat &chat, std::optional<Platform> platform,
        const std::optional<QString> &selectedStream, const QString &query);

    // The whole source changed (messages removed or reordered): one reset.
    void refilter();
    // The source's last message is new.
    void sourceAppended();
    // The source message at this index changed in place (its read state).
    void sourceChanged(qsizetype sourceIndex);

    int count() const { return int(m_rows.size()); }
    const Superchat &at(int row) const { return m_source[m_rows.at(row)]; }
    qsizetype sourceIndex(int row) const { return m_rows.at(row); }
    // Row of the message with this id, or -1.
    int rowOfId(const QString &id) const;
    // Row of the oldest unread message, or -1.
    int firstUnreadRow() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();
    // Rows were added, removed or reset; listeners keeping figures over the rows recompute or add.
    void rowsAppended(int first, int last);
    void rowsReset();

private:
    void filterRows();

    const QList<Superchat> &m_source;
    std::optional<Platform> m_platform;
    std::optional<QString> m_selectedStream;
    QString m_query;
    std::unique_ptr<SearchMatches> m_ownSearch; // only without shared flags
    const SearchMatches *m_search = nullptr;
    QList<qsizetype> m_rows; // ascending indices into m_source
};
