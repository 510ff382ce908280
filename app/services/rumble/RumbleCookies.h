#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class QNetworkRequest;
struct HttpResult;

// Rumble's chat and watching-now servers expect the cookies its page sets. They are kept by hand, as one
// "Cookie" header value, rather than in a cookie jar: each response that sets cookies replaces the whole
// set, exactly as the site's own player does.
namespace RumbleCookies {

struct Captured
{
    QString header; // name=value pairs joined by "; "
    QStringList names;
};

// The response's Set-Cookie values as one text joined by commas. Qt hands repeated headers back joined by
// newlines (or as separate entries); both come out the same.
QString joinSetCookie(const QList<QByteArray> &values);
// Splits a comma-joined Set-Cookie value into name=value pairs, attributes dropped. A comma only separates
// two cookies when a cookie name and "=" follow it, so the comma of an expiry date stays inside its cookie.
// A later cookie of the same name replaces the value but keeps the first position.
Captured parse(const QString &joined);

} // namespace RumbleCookies

// The cookies of one Rumble client, as the one Cookie header that its page read, its event stream and its
// viewer-count reads share. Each response that sets cookies replaces them all (see RumbleCookies).
class RumbleSessionCookies
{
public:
    const QString &header() const { return m_header; }
    // Takes the cookies the response sets, when it sets any, and logs their names.
    void capture(const HttpResult &response);
    // Gives the request the cookies as its Cookie header, or no such header while there are none.
    void applyTo(QNetworkRequest &request) const;

private:
    QString m_header;
};
