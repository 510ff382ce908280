#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <functional>
#include <memory>

// One call on a method channel: the method's name and its argument (invalid when none was given).
struct MethodCall
{
    QString method;
    QVariant arguments;
};

// The answer to a method call: success with an optional value, an error with a code, a message and
// optional details, or "not implemented" (also the answer when nobody handles the channel).
struct MethodResponse
{
    enum class Kind { success, error, notImplemented };

    Kind kind = Kind::notImplemented;
    QVariant value;
    QString code;
    QString message;
    QVariant details;

    static MethodResponse success(const QVariant &value = {});
    static MethodResponse error(const QString &code, const QString &message, const QVariant &details = {});
    static MethodResponse notImplemented();

    bool isSuccess() const { return kind == Kind::success; }
    bool isError() const { return kind == Kind::error; }
    bool isNotImplemented() const { return kind == Kind::notImplemented; }
};

// The handler's side of one call. Copies share the call; the first answer counts and later ones are
// ignored. A call whose every copy is dropped unanswered is answered with the error "NO_REPLY", so a
// caller never waits for ever on a handler that forgot it.
class MethodReply
{
public:
    void success(const QVariant &value = {}) { answer(MethodResponse::success(value)); }
    void error(const QString &code, const QString &message, const QVariant &details = {})
    {
        answer(MethodResponse::error(code, message, details));
    }
    void notImplemented() { answer(MethodResponse::notImplemented()); }
    bool isAnswered() const;

private:
    friend class MethodMessenger;
    struct State;
    explicit MethodReply(std::shared_ptr<State> state);
    void answer(const MethodResponse &response);

    std::shared_ptr<State> m_state;
};

// The in-process messenger that carries method channels between the host and the application. Both
// directions are asynchronous: a call reaches its handler from the event loop, never inside send(), and
// the answer reaches the caller the same way, so neither side can re-enter the other.
class MethodMessenger : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const MethodCall &call, MethodReply reply)>;

    explicit MethodMessenger(QObject *parent = nullptr);

    // Installs the handler of a channel, replacing any previous one; an empty handler removes it.
    void setMethodCallHandler(const QString &channel, Handler handler);
    bool hasHandler(const QString &channel) const { return m_handlers.contains(channel); }

    // Delivers the call to the channel's handler as it is when the call arrives; onResponse runs once.
    void send(const QString &channel, const MethodCall &call, std::function<void(MethodResponse)> onResponse);

private:
    QHash<QString, Handler> m_handlers;
};

// A named channel on a messenger, used from either side.
class MethodChannel
{
public:
    MethodChannel(QString name, MethodMessenger *messenger);

    const QString &name() const { return m_name; }

    // Completes with the handler's answer; never throws for an error answer, which is a value here.
    QCoro::Task<MethodResponse> invokeMethod(QString method, QVariant arguments = {}) const;
    void setMethodCallHandler(MethodMessenger::Handler handler) const;

private:
    QString m_name;
    MethodMessenger *m_messenger;
};
