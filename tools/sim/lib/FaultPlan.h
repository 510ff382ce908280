#pragma once

#include "FaultSpec.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <array>
#include <functional>
#include <optional>

// The faults in force on one simulator. Every request of an endpoint asks take() once; the first fault in
// order of addition that matches the endpoint and the request's stream answers it and uses up one of its
// requests. A fault ends when its count is used up or its time is over, or when it is removed.
class FaultPlan
{
public:
    struct Entry
    {
        int id = 0;
        FaultSpec spec;
        int remaining = 0;       // requests left for a counted fault
        QDeadlineTimer deadline; // end of a timed fault (Forever otherwise)
        int applied = 0;         // requests it has answered so far
    };

    // Adds the fault; its time, if it has one, starts now. Returns its id (1, 2, ...).
    int add(const FaultSpec &spec);
    bool remove(int id);
    // Removes every fault (of one endpoint); returns how many there were.
    int clear();
    int clear(SimEndpoint endpoint);

    // The fault that answers a request to the endpoint, or none. `streamIds` name the request's stream
    // (empty when the endpoint has none); `applies` may pass over faults that do not concern this request
    // (a consent wall for a request that carries consent), which then keep their count.
    std::optional<FaultSpec> take(SimEndpoint endpoint, const QStringList &streamIds,
        const std::function<bool(const FaultSpec &)> &applies = {});

    // The faults still in force, in order.
    QList<Entry> entries();
    // [{"id":1,"spec":"youtube.poll:hangx2","remainingCount":2,"remainingMs":null,"applied":0}, ...]
    QJsonArray toJson();
    // {"requests":{"youtube.page":3,...},"faultsApplied":{"youtube.page":1,...}}
    QJsonObject stats() const;

private:
    void prune();

    QList<Entry> m_entries;
    int m_nextId = 1;
    std::array<int, SimEndpointCount> m_requests {};
    std::array<int, SimEndpointCount> m_applied {};
};
