#include "Highlight.h"

namespace Format {

bool containsIgnoringCase(const QString &text, const QString &query)
{
    return text.contains(query, Qt::CaseInsensitive);
}

QList<HighlightRun> highlightRuns(const QString &text, const QString &query)
{
    QList<HighlightRun> runs;
    if (text.isEmpty())
        return runs;
    if (query.isEmpty()) {
        runs.append({ text, false });
        return runs;
    }
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype found = text.indexOf(query, position, Qt::CaseInsensitive);
        if (found < 0) {
            runs.append({ text.mid(position), false });
            break;
        }
        if (found > position)
            runs.append({ text.mid(position, found - position), false });
        runs.append({ text.mid(found, query.size()), true });
        position = found + query.size();
    }
    return runs;
}

} // namespace Format
