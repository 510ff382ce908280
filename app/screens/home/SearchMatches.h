#pragma once

#include "ListedSuperchats.h"

#include <QString>
#include <QStringMatcher>

#include <vector>

// Which messages of a list the search text matches, one flag per message in the list's order. Every tab
// filters the same messages by the same text, so the text is compared once per message and query and the
// tabs only read the flags; a new stream selection compares no text at all.
class SearchMatches
{
public:
    explicit SearchMatches(const ListedSuperchats &source);

    const QString &query() const { return m_query; }
    // A new query: every message is compared again. False (and nothing done) when it is the same.
    bool setQuery(const QString &query);
    // The list was reordered or shrunk: every message is compared again.
    void rebuild();
    // The list's last message is new.
    void appended();
    // Messages were merged into the list at these indices (ascending): only they are compared.
    void inserted(const QList<qsizetype> &insertedAt);

    // Whether the message at this index of the list matches; every message does with no query.
    bool matches(qsizetype index) const { return m_query.isEmpty() || m_flags[size_t(index)]; }

    // The rule: the author or the message text contains the query, ignoring letter case. Amounts and time
    // labels are never searched. The same comparison marks the highlighted runs, so every listed row shows
    // its match.
    static bool matches(const ListedSuperchats &list, qsizetype index, const QString &query);

private:
    bool compare(qsizetype index) const;

    const ListedSuperchats &m_source;
    QString m_query;
    // The query's skip table, built once per query rather than once per message compared.
    QStringMatcher m_matcher;
    std::vector<bool> m_flags; // by index into m_source; left empty with no query
};
