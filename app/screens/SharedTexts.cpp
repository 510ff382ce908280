#include "SharedTexts.h"

#include "Superchat.h"

void SharedTexts::share(Superchat &message)
{
    share(message.streamId);
    share(message.author);
    share(message.amountRaw);
    share(message.currency);
    share(message.stickerUrl);
    share(message.primaryColor);
    share(message.timestampLabel);
}

void SharedTexts::share(QString &text)
{
    if (text.isEmpty())
        return;
    if (const auto found = m_texts.constFind(text); found != m_texts.cend())
        text = *found;
    else if (m_texts.size() < Limit)
        m_texts.insert(text);
}

void SharedTexts::share(std::optional<QString> &text)
{
    if (text)
        share(*text);
}
