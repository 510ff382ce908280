#pragma once

#include <QSet>
#include <QString>

#include <deque>

// The ids seen last, to tell a repeat from a new one: a chat sends its recent messages again on each
// reconnect and replay, never ones from long ago. Bounded, so a reader that runs for days holds no more
// than the last `capacity` ids; the oldest is forgotten first.
class RecentIds
{
public:
    static constexpr qsizetype DefaultCapacity = 2000;

    explicit RecentIds(qsizetype capacity = DefaultCapacity)
        : m_capacity(capacity)
    { }

    bool contains(const QString &id) const { return m_ids.contains(id); }
    // Remembers the id; false when it is among the remembered already.
    bool insert(const QString &id);
    qsizetype size() const { return m_ids.size(); }
    void clear();

private:
    qsizetype m_capacity;
    QSet<QString> m_ids;
    // The same ids, oldest first.
    std::deque<QString> m_order;
};
