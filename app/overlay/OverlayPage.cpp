#include "OverlayPage.h"

#include <QCryptographicHash>
#include <QFile>

#include <stdexcept>

namespace {

QByteArray resource(const char *name)
{
    QFile file(QStringLiteral(":/zellmark/overlay/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::logic_error(std::string("overlay resource missing: ") + name);
    return file.readAll();
}

QByteArray sourceHash(const QByteArray &source)
{
    return QByteArrayLiteral("'sha256-")
        + QCryptographicHash::hash(source, QCryptographicHash::Sha256).toBase64() + QByteArrayLiteral("'");
}

OverlayPage build(OverlayPage::Kind kind)
{
    const QByteArray style = resource("overlay.css");
    const QByteArray script = resource("overlay.js");
    QByteArray html = resource("overlay.html");
    html.replace(QByteArrayLiteral("@MODE@"),
        kind == OverlayPage::Kind::cards ? QByteArrayLiteral("cards") : QByteArrayLiteral("list"));
    html.replace(QByteArrayLiteral("@STYLE@"), style);
    html.replace(QByteArrayLiteral("@SCRIPT@"), script);
    const QByteArray policy = QByteArrayLiteral("default-src 'none'; script-src ") + sourceHash(script)
        + QByteArrayLiteral("; style-src ") + sourceHash(style)
        + QByteArrayLiteral("; img-src https:; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                            "frame-ancestors 'none'");
    return OverlayPage { html, policy };
}

} // namespace

const OverlayPage &OverlayPage::get(Kind kind)
{
    static const OverlayPage cards = build(Kind::cards);
    static const OverlayPage list = build(Kind::list);
    return kind == Kind::cards ? cards : list;
}
