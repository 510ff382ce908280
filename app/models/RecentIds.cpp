#include "RecentIds.h"

bool RecentIds::insert(const QString &id)
{
    if (m_ids.contains(id))
        return false;
    if (m_capacity <= 0)
        return true;
    if (m_ids.size() >= m_capacity) {
        m_ids.remove(m_order.front());
        m_order.pop_front();
    }
    m_ids.insert(id);
    m_order.push_back(id);
    return true;
}

void RecentIds::clear()
{
    m_ids.clear();
    m_order.clear();
}
