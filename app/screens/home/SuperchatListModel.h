#pragma once

#include "Enums.h"
#include "ListedSuperchats.h"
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
// O(log n); a new filter or a reordered source refilters once. The count of unread rows follows each of
// these steps by the same cost, never by counting the rows again.
//
// Following the chat: while its view shows the end of the list (`following`, which the view sets as the
// user scrolls), a new row asks to be scrolled into view; once the user has scrolled up, new rows only
// add to `newCount` and the view stays where it is.
class SuperchatListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("One tab of the main screen, made by its state")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(bool following READ following WRITE setFollowing NOTIFY followingChanged)
    // Rows that arrived since the view stopped following; zero while it follows.
    Q_PROPERTY(int newCount READ newCount NOTIFY newCountChanged)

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
        const ListedSuperchats &source, std::optional<Platform> platform, QObject *parent = nullptr);
    // A tab reading the search flags shared by all tabs over the same source. Their owner keeps them in
    // step with the source and sets their query before it tells this model (refilter, sourceAppended,
    // setFilter), so the text of a message is compared once however many tabs list it.
    SuperchatListModel(const ListedSuperchats &source, const SearchMatches &search,
        std::optional<Platform> platform, QObject *parent = nullptr);

    std::optional<Platform> platform() const { return m_platform; }

    // The stream selected for this tab's platform (none: every stream) and the search text in force.
    // Refilters once when either changed, and says whether it did.
    bool setFilter(const std::optional<QString> &selectedStream, const QString &query);
    // Whether the source message at this index belongs in this tab.
    bool accepts(qsizetype sourceIndex) const;
    // The rule of every tab: the platform's messages (all with none), of the selected stream when one is
    // selected, and with a query only those whose author or message contains it, ignoring case.
    static bool matches(const ListedSuperchats &list, qsizetype index, std::optional<Platform> platform,
        const std::optional<QString> &selectedStream, const QString &query);

    // The whole source changed (messages removed or reordered): one reset.
    void refilter();
    // The source's last message is new.
    void sourceAppended();
    // Messages were merged into the source at these new indices (ascending); every other message kept its
    // order. The tab takes in those it lists as insertions, or resets once when they fall in too many places.
    void sourceInserted(const QList<qsizetype> &insertedAt);
    // The read state of the source message at this index changed in place; `wasUnread` is its state
    // before.
    void sourceStatusChanged(qsizetype sourceIndex, bool wasUnread);
    // The read state of any number of messages changed at once (every row is told, and counted again).
    void statusesChanged();

    int count() const { return int(m_rows.size()); }
    int unreadCount() const { return m_unread; }
    bool following() const { return m_following; }
    void setFollowing(bool following);
    int newCount() const { return m_newCount; }
    // Where the view goes to read what arrived while it was not following: the first of those rows that
    // is still unread, else the first of them; -1 when nothing arrived. Forgets them.
    int takeFirstNewRow();
    // Id of the message in this row, empty for a row that does not exist.
    Q_INVOKABLE QString idAt(int row) const;
    // The message in this row, rebuilt whole; the views and figures read single fields through source().
    Superchat at(int row) const { return m_source.superchat(m_rows.at(row)); }
    const ListedSuperchats &source() const { return m_source; }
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
    void unreadCountChanged();
    void followingChanged();
    void newCountChanged();
    // Intent: a row arrived while following; scroll the list smoothly to its end.
    void scrollToEndRequested();
    // Rows were added, removed or reset; listeners keeping figures over the rows recompute or add.
    void rowsAppended(int first, int last);
    void rowsReset();

private:
    // Beyond this many separate runs of new rows, a reset is cheaper for the views than the insertions.
    static constexpr qsizetype MaxInsertedRuns = 32;

    void filterRows();
    void setUnread(int unread);
    void setNewCount(int count, int firstRow);

    const ListedSuperchats &m_source;
    std::optional<Platform> m_platform;
    std::optional<QString> m_selectedStream;
    QString m_query;
    std::unique_ptr<SearchMatches> m_ownSearch; // only without shared flags
    const SearchMatches *m_search = nullptr;
    QList<qsizetype> m_rows; // ascending indices into m_source
    int m_unread = 0;
    bool m_following = true;
    int m_newCount = 0;
    int m_firstNewRow = -1;
};
