#include "JsonMembers.h"

#include <QJsonValue>
#include <QVariant>

#include <cmath>

TextMember TextMember::fromJson(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        return { Kind::other, {} };
    return { Kind::text, value.toString() };
}

JsonNumber JsonNumber::fromDouble(double real)
{
    if (real >= -9223372036854775808.0 && real < 9223372036854775808.0 && std::trunc(real) == real)
        return { true, std::int64_t(real), real };
    return { false, 0, real };
}

JsonNumber JsonNumber::fromJson(const QJsonValue &value)
{
    if (!value.isDouble())
        return {};
    // Qt keeps the integer of the text exactly, beyond what a double holds.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return { true, number.toLongLong(), value.toDouble() };
    return { false, 0, value.toDouble() };
}

NumberMember NumberMember::fromJson(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isDouble())
        return { Kind::other, {} };
    return { Kind::number, JsonNumber::fromJson(value) };
}
