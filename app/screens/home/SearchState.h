#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>

class QTimer;

// The main screen's search: the text of the search field and the query in force, which is that text
// trimmed, set 200 milliseconds after the last keystroke (at once when the search is cleared). The screen
// refilters its tabs on queryChanged before any view reads the new query: its connection is the first.
class SearchState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Part of the main screen's state")
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    // Empty: no search.
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)

public:
    explicit SearchState(std::chrono::milliseconds debounce, QObject *parent = nullptr);

    const QString &text() const { return m_text; }
    const QString &query() const { return _searchQuery; }

    // Every change of the field's text: the query follows once typing pauses.
    Q_INVOKABLE void _setSearchQuery(const QString &text);
    // The field's clear button and the search strip's "Clear": no query from now on.
    Q_INVOKABLE void _clearSearch();

    // The screen went away: nothing pending applies any more, and no new query does.
    void dispose();

Q_SIGNALS:
    void textChanged();
    void queryChanged();

private:
    void setText(const QString &text);
    void applyQuery(const QString &query);

    bool m_disposed = false;
    QString m_text;
    QString _searchQuery;
    QString m_pending;
    QTimer *_searchDebounce;
};
