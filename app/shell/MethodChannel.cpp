#include "MethodChannel.h"

#include <QFuture>
#include <QLoggingCategory>
#include <QPointer>
#include <QPromise>

#include <QCoroFuture>

#include <optional>

Q_LOGGING_CATEGORY(lcChannel, "zellmark.channel")

MethodResponse MethodResponse::success(const QVariant &value)
{
    MethodResponse response;
    response.kind = Kind::success;
    response.value = value;
    return response;
}

MethodResponse MethodResponse::error(const QString &code, const QString &message, const QVariant &details)
{
    MethodResponse response;
    response.kind = Kind::error;
    response.code = code;
    response.message = message;
    response.details = details;
    return response;
}

MethodResponse MethodResponse::notImplemented()
{
    return {};
}

struct MethodReply::State
{
    QString channel;
    QString method;
    std::function<void(MethodResponse)> deliver;
    bool answered = false;

    ~State()
    {
        if (!answered && deliver) {
            qCWarning(lcChannel) << "No reply to" << method << "on" << channel;
            deliver(MethodResponse::error(
                QStringLiteral("NO_REPLY"), QStringLiteral("The handler ended without replying")));
        }
    }
};

MethodReply::MethodReply(std::shared_ptr<State> state)
    : m_state(std::move(state))
{ }

bool MethodReply::isAnswered() const
{
    return m_state->answered;
}

void MethodReply::answer(const MethodResponse &response)
{
    if (m_state->answered) {
        qCWarning(lcChannel) << "Second reply to" << m_state->method << "on" << m_state->channel << "ignored";
        return;
    }
    m_state->answered = true;
    m_state->deliver(response);
}

MethodMessenger::MethodMessenger(QObject *parent)
    : QObject(parent)
{ }

void MethodMessenger::setMethodCallHandler(const QString &channel, Handler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

void MethodMessenger::send(
    const QString &channel, const MethodCall &call, std::function<void(MethodResponse)> onResponse)
{
    // The answer is queued as well: a handler that answers at once must not resume its caller inside
    // the handler.
    auto deliver = [self = QPointer<MethodMessenger>(this), onResponse = std::move(onResponse)](
                       MethodResponse response) {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self, [onResponse, response] { onResponse(response); }, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(
        this,
        [this, channel, call, deliver = std::move(deliver)] {
            const auto handler = m_handlers.constFind(channel);
            if (handler == m_handlers.constEnd()) {
                deliver(MethodResponse::notImplemented());
                return;
            }
            auto state = std::make_shared<MethodReply::State>();
            state->channel = channel;
            state->method = call.method;
            state->deliver = deliver;
            // A copy: the handler may replace itself while it runs.
            const Handler run = *handler;
            run(call, MethodReply(std::move(state)));
        },
        Qt::QueuedConnection);
}

MethodChannel::MethodChannel(QString name, MethodMessenger *messenger)
    : m_name(std::move(name))
    , m_messenger(messenger)
{ }

QCoro::Task<MethodResponse> MethodChannel::invokeMethod(QString method, QVariant arguments) const
{
    // Only the answering callback owns the promise: if the messenger drops the call unanswered, the
    // promise dies with it and finishes cancelled, so the caller resumes instead of waiting for ever.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const QFuture<void> future = promise->future();
    auto response = std::make_shared<std::optional<MethodResponse>>();
    m_messenger->send(m_name, MethodCall { std::move(method), std::move(arguments) },
        [promise, response](MethodResponse answer) {
            *response = std::move(answer);
            promise->finish();
        });
    promise.reset();
    co_await future;
    if (!*response)
        co_return MethodResponse::error(
            QStringLiteral("CHANNEL_CLOSED"), QStringLiteral("The messenger closed before replying"));
    co_return std::move(**response);
}

void MethodChannel::setMethodCallHandler(MethodMessenger::Handler handler) const
{
    m_messenger->setMethodCallHandler(m_name, std::move(handler));
}
