#include "Highlight.h"

namespace Format {

QString foldForSearch(const QString &text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(unit, text.at(i + 1));
            const char32_t lower = QChar::toLower(code);
            if (QChar::requiresSurrogates(lower)) {
                folded.append(QChar::highSurrogate(lower)).append(QChar::lowSurrogate(lower));
            } else {
                folded.append(unit).append(text.at(i + 1));
            }
            ++i;
            continue;
        }
        const char32_t lower = QChar::toLower(static_cast<char32_t>(unit.unicode()));
        folded.append(QChar::requiresSurrogates(lower) ? unit : QChar(lower));
    }
    return folded;
}

bool containsIgnoringCase(const QString &text, const QString &query)
{
    return foldForSearch(text).contains(foldForSearch(query));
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
    const QString foldedText = foldForSearch(text);
    const QString foldedQuery = foldForSearch(query);
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype found = foldedText.indexOf(foldedQuery, position);
        if (found < 0) {
            runs.append({ text.mid(position), false });
            break;
        }
        if (found > position)
            runs.append({ text.mid(position, found - position), false });
        runs.append({ text.mid(found, foldedQuery.size()), true });
        position = found + foldedQuery.size();
    }
    return runs;
}

} // namespace Format
