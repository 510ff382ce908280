#pragma once

#include <QString>

#include <cstdint>

class QJsonValue;

// What the chat readers take from a JSON member before deciding on it. Both readers of a platform (Qt's JSON
// and the one-pass reader) fill the same forms, so that one function decides for both.

// A member that must be text when present. Absent and null are alike.
struct TextMember
{
    enum class Kind { absent, text, other };
    Kind kind = Kind::absent;
    QString text;

    static TextMember fromJson(const QJsonValue &value);
};

// A JSON number as Qt's reader keeps it: an integer when the text is one that fits in 64 bits or when the
// value is whole and fits (5.0 and -0.0 are the integers 5 and 0), a double otherwise.
struct JsonNumber
{
    bool integral = false;
    std::int64_t integer = 0;
    double real = 0.0;

    static JsonNumber fromDouble(double real);
    // The number a QJsonValue holds; 0 when it is not a number.
    static JsonNumber fromJson(const QJsonValue &value);
};

// A member that must be a number when present. Absent and null are alike.
struct NumberMember
{
    enum class Kind { absent, number, other };
    Kind kind = Kind::absent;
    JsonNumber number;

    static NumberMember fromJson(const QJsonValue &value);
};
