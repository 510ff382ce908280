#include "ConsentWall.h"

#include <QUrl>
#include <QUrlQuery>

namespace ConsentWall {

namespace {

// The address the visitor asked for, absolute, with the marker YouTube adds to it.
QString continueAddress(const HttpRequest &request)
{
    QUrl url = request.url();
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("cbrd"), QStringLiteral("1"));
    url.setQuery(query);
    return QStringLiteral("http://") + QString::fromLatin1(request.header("host"))
        + QString::fromUtf8(url.toEncoded());
}

QByteArray hidden(const char *name, const QString &value)
{
    return "<input type=\"hidden\" name=\"" + QByteArray(name) + "\" value=\""
        + value.toHtmlEscaped().toUtf8() + "\">\n";
}

// One of the page's two buttons: both post the same choice form, with different answers.
QByteArray choiceForm(const QString &continueTo, bool reject)
{
    QByteArray form = "<form action=\"https://" + QByteArray(Host) + "/save\" method=\"POST\">\n";
    form += hidden("gl", QStringLiteral("DE"));
    form += hidden("m", QStringLiteral("0"));
    form += hidden("app", QStringLiteral("0"));
    form += hidden("pc", QStringLiteral("yt"));
    form += hidden("continue", continueTo);
    form += hidden("x", QStringLiteral("6"));
    form += hidden("bl", QStringLiteral("boq_identityfrontenduiserver_20260428.05_p0"));
    form += hidden("hl", QStringLiteral("en"));
    form += hidden("src", QStringLiteral("1"));
    form += hidden("cm", QStringLiteral("2"));
    if (reject) {
        form += hidden("set_eom", QStringLiteral("true"));
        form += "<button type=\"submit\" aria-label=\"Reject all\">Reject all</button>\n";
    } else {
        form += hidden("set_eom", QStringLiteral("false"));
        form += hidden("set_aps", QStringLiteral("true"));
        form += "<button type=\"submit\" aria-label=\"Accept all\">Accept all</button>\n";
    }
    return form + "</form>\n";
}

} // namespace

bool hasConsent(const HttpRequest &request)
{
    const QList<QByteArray> pairs = request.header("cookie").split(';');
    for (const QByteArray &pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray name = pair.left(equals).trimmed();
        const QByteArray value = pair.mid(equals + 1).trimmed();
        if ((name == "SOCS" && !value.isEmpty()) || (name == "CONSENT" && value.startsWith("YES+")))
            return true;
    }
    return false;
}

std::function<bool(const FaultSpec &)> appliesTo(const HttpRequest &request)
{
    const bool consent = hasConsent(request);
    return [consent](const FaultSpec &fault) { return fault.kind != FaultKind::consent || !consent; };
}

QByteArray redirectLocation(const HttpRequest &request)
{
    return "https://" + QByteArray(Host) + "/m?continue=" + QUrl::toPercentEncoding(continueAddress(request))
        + "&gl=DE&m=0&pc=yt&cm=2&hl=en&src=1";
}

QByteArray page(const HttpRequest &request)
{
    const QString continueTo = continueAddress(request);
    QByteArray page
        = "<!DOCTYPE html>\n<html lang=\"en\" dir=\"ltr\"><head>\n<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"initial-scale=1, maximum-scale=5, width=device-width\">\n"
          "<title>Before you continue to YouTube</title>\n"
          "<style>body{font-family:Roboto,Arial,sans-serif;margin:0}"
          ".consent{max-width:600px;margin:48px auto;padding:0 24px}"
          ".buttons{display:flex;gap:8px}</style>\n"
          "</head><body>\n<div class=\"consent\" role=\"dialog\" aria-labelledby=\"consent-title\">\n"
          "<h1 id=\"consent-title\">Before you continue to YouTube</h1>\n"
          "<p>This site uses cookies and data to run and improve its services, to measure how they are "
          "used and to protect against abuse.</p>\n"
          "<p>If you choose \"Accept all\", cookies and data are also used to personalise content and "
          "ads. If you choose \"Reject all\", they are not used for these additional purposes.</p>\n"
          "<div class=\"buttons\">\n";
    page += choiceForm(continueTo, true);
    page += choiceForm(continueTo, false);
    page += "</div>\n<a href=\"https://" + QByteArray(Host)
        + "/d?continue=" + QUrl::toPercentEncoding(continueTo)
        + "&amp;gl=DE&amp;hl=en&amp;pc=yt&amp;src=1\">More options</a>\n" + "</div>\n</body></html>\n";
    return page;
}

void answer(const QString &form, const HttpRequest &request, HttpResponder *responder)
{
    if (form == QLatin1String("page")) {
        responder->send(200, page(request), { { "Content-Type", "text/html; charset=utf-8" } });
        return;
    }
    responder->send(302, {},
        { { "Location", redirectLocation(request) }, { "Content-Type", "text/html; charset=UTF-8" } });
}

} // namespace ConsentWall
