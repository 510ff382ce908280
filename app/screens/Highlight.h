#pragma once

#include <QList>
#include <QObject>
#include <QString>

// One piece of a text split around search matches. The pieces are plain text, so a view lays them out as
// runs and never builds markup around what a viewer wrote.
struct HighlightRun
{
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(bool highlighted MEMBER highlighted)

public:
    QString text;
    bool highlighted = false;

    friend bool operator==(const HighlightRun &, const HighlightRun &) = default;
};

namespace Format {

// Lower case of each character that keeps its length in UTF-16, so a position found in the result is the
// same position in `text`. Characters whose lower case is longer (İ lowers to i + a combining dot) are kept
// as they are.
QString foldForSearch(const QString &text);

// Whether `text` contains `query`, ignoring letter case the way highlightRuns() does; an empty query is
// contained everywhere.
bool containsIgnoringCase(const QString &text, const QString &query);

// `text` split into runs, every occurrence of `query` (ignoring letter case, left to right, without overlaps)
// a highlighted run in the text's own letter case. An empty query gives the whole text as one plain run; an
// empty text gives no runs.
QList<HighlightRun> highlightRuns(const QString &text, const QString &query);

} // namespace Format
