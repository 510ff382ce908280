#include "SearchState.h"

#include <QTimer>

SearchState::SearchState(std::chrono::milliseconds debounce, QObject *parent)
    : QObject(parent)
    , _searchDebounce(new QTimer(this))
{
    _searchDebounce->setSingleShot(true);
    _searchDebounce->setInterval(debounce);
    connect(_searchDebounce, &QTimer::timeout, this, [this] {
        if (!m_disposed)
            applyQuery(m_pending.trimmed());
    });
}

void SearchState::dispose()
{
    m_disposed = true;
    _searchDebounce->stop();
}

void SearchState::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void SearchState::_setSearchQuery(const QString &text)
{
    if (m_disposed)
        return;
    setText(text);
    m_pending = text;
    _searchDebounce->start();
}

void SearchState::_clearSearch()
{
    _searchDebounce->stop();
    setText(QString());
    if (!m_disposed)
        applyQuery(QString());
}

void SearchState::applyQuery(const QString &query)
{
    if (query == _searchQuery)
        return;
    _searchQuery = query;
    Q_EMIT queryChanged();
}
