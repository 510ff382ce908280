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

// Whether `text` contains `query`, ignoring letter case exactly as the message lists filter and as
// highlightRuns() marks: Qt's simple case folding maps each character to one character, so a match has the
// query's length and its position in the folded text is its position in the shown text. It also needs no
// copy of the text, which keeps refiltering 100,000 messages cheap. An empty query is contained everywhere.
bool containsIgnoringCase(const QString &text, const QString &query);

// `text` split into runs, every occurrence of `query` (ignoring letter case, left to right, without overlaps)
// a highlighted run in the text's own letter case. An empty query gives the whole text as one plain run; an
// empty text gives no runs.
QList<HighlightRun> highlightRuns(const QString &text, const QString &query);

} // namespace Format
