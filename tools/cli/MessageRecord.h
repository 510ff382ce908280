#pragma once

#include "Superchat.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

// One paid message as the command-line tool writes it: a JSON object on one line, or a CSV record, with
// the same fields in the same order. An absent value is null in JSON and an empty field in CSV.
namespace MessageRecord {

// The field names, in output order (also the CSV header).
const QStringList &fieldNames();

QString toJsonLine(const Superchat &message);

QString csvHeader();
QString toCsvLine(const Superchat &message);
// RFC 4180: a field holding a comma, a quote, CR or LF is quoted, its quotes doubled.
QString csvField(const QString &value);
// A text a spreadsheet would run as a formula (it begins with "=", "+", "-", "@", a tab or a carriage
// return) gets a leading apostrophe, so chat text opens as the text it is.
QString defuseFormula(const QString &value);

// ISO 8601 with milliseconds and an explicit numeric offset from UTC ("+02:00", "+00:00"), in the
// machine's time zone; empty for an invalid time.
QString isoWithOffset(const QDateTime &time);

} // namespace MessageRecord
