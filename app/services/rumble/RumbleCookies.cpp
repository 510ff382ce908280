#include "RumbleCookies.h"

#include "HttpExchange.h"
#include "RumbleLogging.h"

#include <QNetworkRequest>
#include <QRegularExpression>

namespace RumbleCookies {

QString joinSetCookie(const QList<QByteArray> &values)
{
    QStringList parts;
    for (const QByteArray &value : values) {
        for (const QByteArray &line : value.split('\n')) {
            if (!line.trimmed().isEmpty())
                parts.append(QString::fromLatin1(line));
        }
    }
    return parts.join(QLatin1Char(','));
}

Captured parse(const QString &joined)
{
    static const QRegularExpression cookieBoundary(
        QStringLiteral(R"re(,(?=\s*[A-Za-z_][A-Za-z0-9_-]*\s*=))re"));
    QList<std::pair<QString, QString>> pairs;
    for (const QString &piece : joined.split(cookieBoundary)) {
        const QString pair = piece.left(piece.indexOf(QLatin1Char(';'))).trimmed();
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString name = pair.left(equals).trimmed();
        const QString value = pair.mid(equals + 1).trimmed();
        if (name.isEmpty())
            continue;
        auto existing
            = std::find_if(pairs.begin(), pairs.end(), [&](const auto &p) { return p.first == name; });
        if (existing != pairs.end())
            existing->second = value;
        else
            pairs.append({ name, value });
    }

    Captured captured;
    QStringList written;
    for (const auto &[name, value] : std::as_const(pairs)) {
        captured.names.append(name);
        written.append(name + QLatin1Char('=') + value);
    }
    captured.header = written.join(QLatin1String("; "));
    return captured;
}

} // namespace RumbleCookies

void RumbleSessionCookies::capture(const HttpResult &response)
{
    const QString joined = RumbleCookies::joinSetCookie(response.headerValues("set-cookie"));
    if (joined.isEmpty())
        return;
    const RumbleCookies::Captured captured = RumbleCookies::parse(joined);
    m_header = captured.header;
    qCDebug(lcRumble).noquote() << QStringLiteral("[RB-API] cookies captured: ")
            + rumbleLogList(captured.names);
}

void RumbleSessionCookies::applyTo(QNetworkRequest &request) const
{
    // A null value removes the header.
    request.setRawHeader("Cookie", m_header.isEmpty() ? QByteArray() : m_header.toLatin1());
}
