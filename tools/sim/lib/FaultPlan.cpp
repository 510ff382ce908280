/*
 * Keeps the active faults in order of addition and decides which one a request meets. Expiry is
 * lazy: no timer callback runs, and the methods that count, list or hand out faults prune first.
 * The counters and the next id live apart from the list, so clearing faults resets none of them.
 */
#include "FaultPlan.h"

int FaultPlan::add(const FaultSpec &spec)
{
    Entry entry;
    entry.id = m_nextId++;
    entry.spec = spec;
    entry.remaining = spec.count;
    // Zero means no time limit and must become Forever, as a timer of zero would be expired at the
    // next prune.
    entry.deadline
        = spec.duration.count() > 0 ? QDeadlineTimer(spec.duration) : QDeadlineTimer(QDeadlineTimer::Forever);
    m_entries.append(entry);
    return entry.id;
}

bool FaultPlan::remove(int id)
{
    return m_entries.removeIf([id](const Entry &entry) { return entry.id == id; }) > 0;
}

int FaultPlan::clear()
{
    prune();
    const int count = int(m_entries.size());
    m_entries.clear();
    return count;
}

int FaultPlan::clear(SimEndpoint endpoint)
{
    prune();
    return int(
        m_entries.removeIf([endpoint](const Entry &entry) { return entry.spec.endpoint == endpoint; }));
}

std::optional<FaultSpec> FaultPlan::take(
    SimEndpoint endpoint, const QStringList &streamIds, const std::function<bool(const FaultSpec &)> &applies)
{
    // Counted before the search, so requests that meet no fault appear in the statistics too.
    ++m_requests[std::size_t(endpoint)];
    prune();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        const FaultSpec &spec = it->spec;
        // A fault without a stream matches even when streamIds is empty; one with a stream needs
        // its exact name in the list.
        if (spec.endpoint != endpoint || (!spec.stream.isEmpty() && !streamIds.contains(spec.stream)))
            continue;
        if (applies && !applies(spec))
            continue;
        // A copy, because erasing the entry below destroys what spec refers to.
        const FaultSpec taken = spec;
        ++it->applied;
        ++m_applied[std::size_t(endpoint)];
        // With a count of 2, remaining goes from 2 to 1 to 0 and the second request removes the
        // entry; a count of 0 skips the decrement.
        if (taken.count > 0 && --it->remaining <= 0)
            m_entries.erase(it);
        return taken;
    }
    return std::nullopt;
}

QList<FaultPlan::Entry> FaultPlan::entries()
{
    prune();
    return m_entries;
}

QJsonArray FaultPlan::toJson()
{
    QJsonArray list;
    for (const Entry &entry : entries()) {
        // A limit the fault lacks is written as null; remainingTime would give -1 for Forever.
        const bool timed = entry.spec.duration.count() > 0;
        list.append(QJsonObject {
            { QStringLiteral("id"), entry.id },
            { QStringLiteral("spec"), entry.spec.toString() },
            { QStringLiteral("remainingCount"),
                entry.spec.count > 0 ? QJsonValue(entry.remaining) : QJsonValue() },
            { QStringLiteral("remainingMs"),
                timed ? QJsonValue(double(entry.deadline.remainingTime())) : QJsonValue() },
            { QStringLiteral("applied"), entry.applied },
        });
    }
    return list;
}

QJsonObject FaultPlan::stats() const
{
    QJsonObject requests;
    QJsonObject applied;
    for (int i = 0; i < SimEndpointCount; ++i) {
        const QString name = FaultSpec::endpointName(SimEndpoint(i));
        requests.insert(name, m_requests[std::size_t(i)]);
        applied.insert(name, m_applied[std::size_t(i)]);
    }
    return QJsonObject { { QStringLiteral("requests"), requests },
        { QStringLiteral("faultsApplied"), applied } };
}

void FaultPlan::prune()
{
    m_entries.removeIf([](const Entry &entry) { return entry.deadline.hasExpired(); });
}
