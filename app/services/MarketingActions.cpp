#include "MarketingActions.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMarketing, "zellmark.marketing")

namespace {

MarketingActions::Launcher &launcher()
{
    static MarketingActions::Launcher hook;
    return hook;
}

} // namespace

bool MarketingActions::openUrl(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        qCInfo(lcMarketing).noquote() << "[Marketing] refused to open: not an absolute web address";
        return false;
    }
    // QUrl keeps schemes in lower case, so "HTTPS:" arrives here as "https".
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        qCInfo(lcMarketing).noquote()
            << QStringLiteral("[Marketing] refused to open: scheme \"%1\" is not http or https").arg(scheme);
        return false;
    }
    if (url.host().isEmpty()) {
        qCInfo(lcMarketing).noquote() << "[Marketing] refused to open: the address names no host";
        return false;
    }
    if (launcher())
        return launcher()(url);
    return QDesktopServices::openUrl(url);
}

bool MarketingActions::copyToClipboard(const QString &text)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        qCWarning(lcMarketing).noquote() << "[Marketing] no clipboard without a graphical application";
        return false;
    }
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(text, QClipboard::Clipboard);
    // Setting the clipboard reports nothing; on Windows another program holding it open makes it fail
    // silently, and reading back is the only way to tell.
    return clipboard->text(QClipboard::Clipboard) == text;
}

void MarketingActions::setLauncher(Launcher hook)
{
    launcher() = std::move(hook);
}
