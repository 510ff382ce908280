#include "SearchMatches.h"

#include "Highlight.h"

SearchMatches::SearchMatches(const ListedSuperchats &source)
    : m_source(source)
{ }

bool SearchMatches::setQuery(const QString &query)
{
    if (query == m_query)
        return false;
    m_query = query;
    m_matcher = QStringMatcher(query, Qt::CaseInsensitive);
    rebuild();
    return true;
}

void SearchMatches::rebuild()
{
    m_flags.clear();
    if (m_query.isEmpty())
        return;
    m_flags.reserve(size_t(m_source.size()));
    for (qsizetype i = 0; i < m_source.size(); ++i)
        m_flags.push_back(compare(i));
}

void SearchMatches::appended()
{
    if (m_query.isEmpty() || m_source.isEmpty())
        return;
    m_flags.push_back(compare(m_source.size() - 1));
}

void SearchMatches::inserted(const QList<qsizetype> &insertedAt)
{
    if (m_query.isEmpty())
        return;
    // The flags of the messages that were there move along; only the new messages are compared.
    std::vector<bool> flags;
    flags.reserve(size_t(m_source.size()));
    size_t kept = 0;
    auto next = insertedAt.cbegin();
    for (qsizetype i = 0; i < m_source.size(); ++i) {
        if (next != insertedAt.cend() && *next == i) {
            flags.push_back(compare(i));
            ++next;
        } else {
            flags.push_back(m_flags[kept++]);
        }
    }
    m_flags = std::move(flags);
}

bool SearchMatches::compare(qsizetype index) const
{
    // The same case-insensitive comparison as matches(), with the query prepared once.
    return m_matcher.indexIn(m_source.author(index)) >= 0
        || (m_source.hasMessage(index) && m_matcher.indexIn(m_source.messageText(index)) >= 0);
}

bool SearchMatches::matches(const ListedSuperchats &list, qsizetype index, const QString &query)
{
    if (query.isEmpty())
        return true;
    return Format::containsIgnoringCase(list.author(index), query)
        || (list.hasMessage(index) && Format::containsIgnoringCase(list.messageText(index), query));
}
