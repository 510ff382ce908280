#include "OverlayEvent.h"

#include "MessageColor.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <cmath>

namespace OverlayEvent {

namespace {

// Cards of messages without a readable tier colour.
const QColor neutralCard(0x37, 0x47, 0x4f);

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(color.alphaF(), 'f', 3));
}

// Black on the light tiers, white on the rest, as the platforms' own tier cards have it (relative luminance
// as WCAG computes it; the light blue, green and yellow tiers are above 0.4, orange, blue, magenta and red
// below).
QString textOn(const QColor &color)
{
    const auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const double luminance
        = 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    return luminance > 0.4 ? QStringLiteral("#000000") : QStringLiteral("#ffffff");
}

QString kindOf(const Superchat &message)
{
    if (message.platform == Platform::rumble)
        return QStringLiteral("rant");
    return message.type == MessageType::sticker ? QStringLiteral("sticker") : QStringLiteral("superchat");
}

// Only an absolute https address goes to the page as an image; anything else is left out.
QString stickerOf(const Superchat &message)
{
    if (!message.stickerUrl)
        return {};
    const QUrl url(*message.stickerUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    return url.toString(QUrl::FullyEncoded);
}

QByteArray frame(const QByteArray &event, const QByteArray &data)
{
    // A compact JSON text has no line breaks (they are escaped inside strings), so it is one data line.
    return QByteArrayLiteral("event: ") + event + QByteArrayLiteral("\ndata: ") + data
        + QByteArrayLiteral("\n\n");
}

} // namespace

QJsonObject toJson(const Superchat &message)
{
    QColor card = Format::parseRgba(message.primaryColor).value_or(neutralCard);
    // A tier colour given nearly transparent would leave the text on the stream's picture.
    if (card.alphaF() < 0.6)
        card.setAlphaF(1.0);
    return QJsonObject {
        { QStringLiteral("id"), message.id },
        { QStringLiteral("platform"),
            message.platform == Platform::rumble ? QStringLiteral("rumble") : QStringLiteral("youtube") },
        { QStringLiteral("kind"), kindOf(message) },
        { QStringLiteral("author"), message.author },
        { QStringLiteral("amount"), message.amountRaw },
        { QStringLiteral("message"), message.message.value_or(QString()) },
        { QStringLiteral("sticker"), stickerOf(message) },
        { QStringLiteral("color"), cssColor(card) },
        { QStringLiteral("textColor"), textOn(card) },
    };
}

QByteArray paidFrame(const Superchat &message)
{
    return frame(QByteArrayLiteral("paid"), QJsonDocument(toJson(message)).toJson(QJsonDocument::Compact));
}

QByteArray openingFrame(const QList<Superchat> &recent, int retryMs)
{
    QJsonArray list;
    for (const Superchat &message : recent)
        list.append(toJson(message));
    return QByteArrayLiteral("retry: ") + QByteArray::number(retryMs) + QByteArrayLiteral("\n")
        + frame(QByteArrayLiteral("recent"), QJsonDocument(list).toJson(QJsonDocument::Compact));
}

} // namespace OverlayEvent
