#pragma once

#include <QSet>
#include <QString>

#include <optional>

struct Superchat;

// The texts that many paid messages repeat (stream ids, authors, amounts, currencies, colours, stickers, time
// labels), kept once for the messages that arrive one by one, as a database load keeps them once for its
// rows. A message's own texts are replaced by equal ones already held; its id and message text are its own.
class SharedTexts
{
public:
    void share(Superchat &message);
    void clear() { m_texts.clear(); }

private:
    void share(QString &text);
    void share(std::optional<QString> &text);

    // Bounded, so that a stream of distinct authors costs the table no more than this many texts.
    static constexpr qsizetype Limit = 4096;
    QSet<QString> m_texts;
};
