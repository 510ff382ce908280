#pragma once

#include <QLoggingCategory>
#include <QStringList>

// The Rumble chat client's lines ("[RB-API] ..."); enabled by default so they reach standard error.
Q_DECLARE_LOGGING_CATEGORY(lcRumble)

// "[a, b]": a list of names as the log lines give it.
inline QString rumbleLogList(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
}
