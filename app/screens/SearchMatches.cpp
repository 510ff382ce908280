#include "SearchMatches.h"

#include "Highlight.h"

SearchMatches::SearchMatches(const QList<Superchat> &source)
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
    for (const Superchat &chat : m_source)
        m_flags.push_back(compare(chat));
}

void SearchMatches::appended()
{
    if (m_query.isEmpty() || m_source.isEmpty())
        return;
    m_flags.push_back(compare(m_source.constLast()));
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
            flags.push_back(compare(m_source[i]));
            ++next;
        } else {
            flags.push_back(m_flags[kept++]);
        }
    }
    m_flags = std::move(flags);
}

bool SearchMatches::compare(const Superchat &chat) const
{
    // The same case-insensitive comparison as matches(), with the query prepared once.
    return m_matcher.indexIn(chat.author) >= 0 || (chat.message && m_matcher.indexIn(*chat.message) >= 0);
}

bool SearchMatches::matches(const Superchat &chat, const QString &query)
{
    if (query.isEmpty())
        return true;
    return Format::containsIgnoringCase(chat.author, query)
        || (chat.message && Format::containsIgnoringCase(*chat.message, query));
}
