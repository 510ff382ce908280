#include "ViewerCountPoller.h"

#include "HttpExchange.h"
#include "YouTubeConsent.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <exception>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcViewerCount, "zellmark.viewers")

void logError(const QString &error)
{
    qCDebug(lcViewerCount).noquote() << QStringLiteral("[ViewerCount] error: ") + error;
}

// "\s" in the patterns is white space as the page's own scripts know it (JavaScript's set, no-break spaces
// included), while "\d" stays an ASCII digit: PCRE without Unicode properties reads \d that way, and the
// class below spells out the white space.
QRegularExpression pattern(QString text)
{
    static const QString space
        = QStringLiteral("[\\t\\n\\x{0B}\\f\\r "
                         "\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
                         "\\x{FEFF}]");
    QRegularExpression expression(text.replace(QLatin1String("\\s"), space));
    Q_ASSERT(expression.isValid());
    return expression;
}

std::optional<int> toCount(QString digits)
{
    digits.remove(QLatin1Char(','));
    bool ok = false;
    const int count = digits.toInt(&ok, 10);
    return ok ? std::optional<int>(count) : std::nullopt;
}

} // namespace

namespace viewercount_detail {

// Counts one read of a poller while it is under way; a poller that has been stopped for good goes away
// when its last read ends.
class ReadInProgress
{
public:
    explicit ReadInProgress(Poller *poller)
        : m_poller(poller)
    {
        ++poller->m_readsUnderWay;
    }
    ~ReadInProgress() { end(); }
    ReadInProgress(const ReadInProgress &) = delete;
    ReadInProgress &operator=(const ReadInProgress &) = delete;

    void end()
    {
        if (m_poller)
            m_poller->readFinished();
        m_poller = nullptr;
    }

private:
    QPointer<Poller> m_poller;
};

Poller::Poller(
    QString url, std::function<void(int)> onCount, const ViewerCountOptions &options, QObject *parent)
    : QObject(parent)
    , url(std::move(url))
    , onCount(std::move(onCount))
    , m_options(options)
    , m_manager(new QNetworkAccessManager(this))
{ }

Poller::~Poller()
{
    dispose();
}

void Poller::start()
{
    if (_timer || m_retired || m_disposed)
        return;
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, [this] { _fetch(); });
    _timer->start(m_options.interval);
    _fetch();
}

void Poller::stop()
{
    delete _timer;
    _timer = nullptr;
}

void Poller::retire()
{
    stop();
    m_retired = true;
    if (m_readsUnderWay == 0)
        deleteLater();
}

void Poller::dispose()
{
    if (m_disposed)
        return;
    stop();
    m_disposed = true;
    // Aborted exchanges end at once; their reads see m_disposed and return without a word.
    abortAll(m_manager);
}

void Poller::readFinished()
{
    if (m_disposed)
        return;
    --m_readsUnderWay;
    if (m_retired && m_readsUnderWay == 0)
        deleteLater();
}

QCoro::Task<> Poller::_fetch()
{
    const QPointer<Poller> self(this);
    ReadInProgress read(this);
    try {
        QNetworkRequest request { QUrl(url) };
        request.setRawHeader("Range", "bytes=0-" + QByteArray::number(MaxPageBytes - 1));
        request.setRawHeader("User-Agent", UserAgent);
        if (!m_options.consentCookie.isEmpty())
            request.setRawHeader("Cookie", m_options.consentCookie.toUtf8());
        disableCookieJar(request);
        // A server that ignores the range still gets only the first bytes read.
        const HttpLimits limits { m_options.requestTimeout, MaxPageBytes, true };

        // Redirects are followed here, so that one to the consent host is seen and not followed.
        QCoro::Task<HttpResult> exchange = sendHttpFollowingRedirects(
            m_manager, request, limits, RedirectRules { .stopAt = YouTubeConsent::isConsentHost });
        const HttpResult result = co_await exchange;
        if (!self || self->m_disposed)
            co_return;

        const QUrl redirect = redirectTarget(result);
        if (redirect.isValid() && YouTubeConsent::isConsentHost(redirect)) {
            consentMet(QStringLiteral("a redirect to ") + redirect.toString(QUrl::FullyEncoded));
            co_return;
        }
        if (!result.ok()) {
            logError(result.error);
            co_return;
        }
        if (result.status != 200 && result.status != 206) {
            qCDebug(lcViewerCount).noquote()
                << QStringLiteral("[ViewerCount] HTTP %1 for %2").arg(result.status).arg(url);
            co_return;
        }
        // A range may end inside a character; the decoder keeps such a tail pending instead of failing.
        bool decoded = false;
        const QString page = result.text(&decoded);
        if (!decoded) {
            logError(QStringLiteral("the page is not valid text in its declared charset"));
            co_return;
        }
        const std::optional<int> count = _parseYouTube(page);
        if (!count && YouTubeConsent::isConsentPage(page)) {
            consentMet(QStringLiteral("the consent page"));
            co_return;
        }
        read.end();
        if (count)
            onCount(*count);
    } catch (const std::exception &error) {
        logError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        logError(QStringLiteral("unknown failure"));
    }
}

void Poller::consentMet(const QString &how)
{
    if (std::exchange(m_consentLogged, true))
        return;
    qCDebug(lcViewerCount).noquote() << QStringLiteral(
        "[ViewerCount] YouTube asked for cookie consent: %1 answered with %2")
                                            .arg(url, how);
}

std::optional<int> Poller::_parseYouTube(const QString &page)
{
    // clang-format off
    static const QRegularExpression concurrentViewers
        = pattern(QStringLiteral(R"re("concurrentViewers":\s*"?(\d+)"?)re"));
    static const QRegularExpression textRuns
        = pattern(QStringLiteral(R"re("text":"([\d,]+)"\s*\}\s*,\s*\{\s*"text":"\s*watching now")re"));
    static const QRegularExpression ariaLabel
        = pattern(QStringLiteral(R"re(aria-label="(\d[\d,]*)\s+watching\s+now)re"));
    static const QRegularExpression anywhere = pattern(QStringLiteral(R"re((\d[\d,]*)\s+watching\s+now)re"));
    // clang-format on

    // The embedded data's own number is preferred; when it is there but unreadable, the looser readings of
    // displayed texts are not trusted either.
    const QRegularExpressionMatch member = concurrentViewers.match(page);
    if (member.hasMatch()) {
        bool ok = false;
        const int count = member.captured(1).toInt(&ok, 10);
        return ok ? std::optional<int>(count) : std::nullopt;
    }
    for (const QRegularExpression *expression : { &textRuns, &ariaLabel, &anywhere }) {
        const QRegularExpressionMatch match = expression->match(page);
        if (match.hasMatch())
            return toCount(match.captured(1));
    }
    return std::nullopt;
}

} // namespace viewercount_detail
