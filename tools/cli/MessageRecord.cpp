#include "MessageRecord.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace MessageRecord {

namespace {

QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// The values in fieldNames() order.
QList<QJsonValue> values(const Superchat &message)
{
    const QString received = isoWithOffset(message.receivedAt);
    return {
        message.id,
        toName(message.platform),
        message.streamId,
        toName(message.type),
        message.author,
        message.amountRaw,
        std::isfinite(message.amountValue) ? QJsonValue(message.amountValue) : QJsonValue(QJsonValue::Null),
        message.currency,
        optionalText(message.message),
        optionalText(message.stickerUrl),
        optionalText(message.primaryColor),
        message.timestampLabel,
        received.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(received),
        toName(message.status),
    };
}

// One value in JSON notation, escaped as QJsonDocument escapes it.
QString jsonText(const QJsonValue &value)
{
    const QByteArray array = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString csvText(const QJsonValue &value)
{
    if (value.isNull())
        return {};
    // Numbers stay numbers; every text cell is defused, whatever column it is in.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    return csvField(defuseFormula(value.toString()));
}

} // namespace

const QStringList &fieldNames()
{
    static const QStringList names { QStringLiteral("id"), QStringLiteral("platform"),
        QStringLiteral("streamId"), QStringLiteral("type"), QStringLiteral("author"),
        QStringLiteral("amountRaw"), QStringLiteral("amountValue"), QStringLiteral("currency"),
        QStringLiteral("message"), QStringLiteral("stickerUrl"), QStringLiteral("primaryColor"),
        QStringLiteral("timestampLabel"), QStringLiteral("receivedAt"), QStringLiteral("status") };
    return names;
}

// Written field by field rather than through QJsonObject, which would sort the keys.
QString toJsonLine(const Superchat &message)
{
    const QList<QJsonValue> fields = values(message);
    QString line = QStringLiteral("{");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        line += jsonText(fieldNames().at(i)) + QLatin1Char(':') + jsonText(fields.at(i));
    }
    return line + QLatin1Char('}');
}

QString csvHeader()
{
    return fieldNames().join(QLatin1Char(','));
}

QString toCsvLine(const Superchat &message)
{
    QStringList fields;
    for (const QJsonValue &value : values(message))
        fields.append(csvText(value));
    return fields.join(QLatin1Char(','));
}

QString defuseFormula(const QString &value)
{
    if (value.isEmpty())
        return value;
    const QChar first = value.front();
    const bool formula = first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
        || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r');
    return formula ? QLatin1Char('\'') + value : value;
}

QString csvField(const QString &value)
{
    const bool needsQuotes = value.contains(QLatin1Char(',')) || value.contains(QLatin1Char('"'))
        || value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n'));
    if (!needsQuotes)
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString isoWithOffset(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    const QDateTime local = time.toLocalTime();
    // Qt writes "Z" for a zero offset; scripts comparing offsets get the same shape in every zone.
    const int offsetMinutes = local.offsetFromUtc() / 60;
    const int magnitude = std::abs(offsetMinutes);
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
        + (offsetMinutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        + QStringLiteral("%1:%2")
              .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
              .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

} // namespace MessageRecord
