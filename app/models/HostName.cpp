#include "HostName.h"

namespace HostName {

QString plain(const QString &host)
{
    QString name = host.toLower();
    if (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    return name;
}

bool isWithin(const QString &host, const QString &domain)
{
    const QString name = plain(host);
    const QString plainDomain = plain(domain);
    if (name.isEmpty() || plainDomain.isEmpty())
        return false;
    return name == plainDomain || name.endsWith(QLatin1Char('.') + plainDomain);
}

} // namespace HostName
