#pragma once

#include <QString>

// Host names as the address checks compare them. "rumble.com." (the fully qualified form, with its final
// dot) and "RUMBLE.COM" name the same host as "rumble.com"; every check and every mapping of a platform's
// host to a configured origin goes through the plain form, so that no spelling of a host slips past them.
namespace HostName {

// The host lower-cased, with one final dot dropped: "Rumble.com." gives "rumble.com".
QString plain(const QString &host);

// True when the host is the domain itself or one of its subdomains, compared label by label after both
// are made plain: "m.youtube.com" is within "youtube.com"; "notyoutube.com" and "youtube.com.example.test"
// are not.
bool isWithin(const QString &host, const QString &domain);

} // namespace HostName
