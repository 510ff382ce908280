#include "RumbleBrowserRequest.h"

#include "HttpExchange.h"

namespace RumbleBrowserRequest {

namespace {

constexpr QByteArrayView BrowserIdentity
    = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 "
      "(KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36";

} // namespace

QNetworkRequest make(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", BrowserIdentity.toByteArray());
    disableCookieJar(request);
    return request;
}

} // namespace RumbleBrowserRequest
