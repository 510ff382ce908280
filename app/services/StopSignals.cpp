#include "StopSignals.h"

#include <QList>
#include <QLoggingCategory>
#include <QPointer>

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

Q_LOGGING_CATEGORY(lcStopSignals, "zellmark.signals")

#ifdef Q_OS_UNIX
constexpr std::array<int, 3> watchedSignals { SIGTERM, SIGINT, SIGHUP };

// The socket the handler writes to. Set before the handlers are installed and cleared after they are
// taken away; a handler may read an object of this type.
volatile std::sig_atomic_t handlerSocket = -1;

void onSignal(int number)
{
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    // The socket does not block: when it is full, bytes that are still to be read will wake the event loop.
    [[maybe_unused]] const ssize_t written = ::write(handlerSocket, &byte, 1);
    errno = savedErrno;
}

bool makeNonBlockingAndPrivate(int descriptor)
{
    const int statusFlags = ::fcntl(descriptor, F_GETFL);
    const int descriptorFlags = ::fcntl(descriptor, F_GETFD);
    return statusFlags != -1 && descriptorFlags != -1
        && ::fcntl(descriptor, F_SETFL, statusFlags | O_NONBLOCK) != -1
        && ::fcntl(descriptor, F_SETFD, descriptorFlags | FD_CLOEXEC) != -1;
}
#endif

} // namespace

#ifdef Q_OS_UNIX
struct StopSignals::Watch
{
    // [0] is read on the event loop, [1] written by the handler.
    int sockets[2] = { -1, -1 };
    std::array<struct sigaction, watchedSignals.size()> previous {};
    std::array<bool, watchedSignals.size()> installed {};
    QSocketNotifier *notifier = nullptr;

    ~Watch()
    {
        for (std::size_t i = 0; i < watchedSignals.size(); ++i) {
            if (installed[i])
                ::sigaction(watchedSignals[i], &previous[i], nullptr);
        }
        if (handlerSocket == sockets[1])
            handlerSocket = -1;
        delete notifier;
        for (const int socket : sockets) {
            if (socket != -1)
                ::close(socket);
        }
    }
};
#else
struct StopSignals::Watch
{
};
#endif

StopSignals::StopSignals(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (handlerSocket != -1) {
        qCWarning(lcStopSignals) << "the stop signals are watched already";
        return;
    }
    auto watch = std::make_unique<Watch>();
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, watch->sockets) != 0) {
        watch->sockets[0] = watch->sockets[1] = -1;
        qCWarning(lcStopSignals) << "no socket pair for the stop signals:" << std::strerror(errno);
        return;
    }
    if (!makeNonBlockingAndPrivate(watch->sockets[0]) || !makeNonBlockingAndPrivate(watch->sockets[1])) {
        qCWarning(lcStopSignals) << "cannot set up the stop signals' sockets:" << std::strerror(errno);
        return;
    }
    watch->notifier = new QSocketNotifier(watch->sockets[0], QSocketNotifier::Read);
    const int readEnd = watch->sockets[0];
    connect(watch->notifier, &QSocketNotifier::activated, this, [this, readEnd] {
        QList<int> numbers;
        unsigned char bytes[16];
        ssize_t count = 0;
        while ((count = ::read(readEnd, bytes, sizeof bytes)) > 0 || (count < 0 && errno == EINTR)) {
            for (ssize_t i = 0; i < count; ++i)
                numbers.append(bytes[i]);
        }
        QPointer<StopSignals> self(this);
        for (const int number : std::as_const(numbers)) {
            if (!self)
                return;
            Q_EMIT received(number);
        }
    });
    handlerSocket = watch->sockets[1];
    for (std::size_t i = 0; i < watchedSignals.size(); ++i) {
        // A signal ignored from the start (nohup) stays ignored, as whoever started the process asked.
        struct sigaction current
        {
        };
        if (::sigaction(watchedSignals[i], nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls go on by themselves.
        action.sa_flags = SA_RESTART;
        watch->installed[i] = ::sigaction(watchedSignals[i], &action, &watch->previous[i]) == 0;
    }
    m_watch = std::move(watch);
#endif
}

StopSignals::~StopSignals() = default;

bool StopSignals::isWatching() const
{
#ifdef Q_OS_UNIX
    return m_watch != nullptr;
#else
    return false;
#endif
}

QString StopSignals::nameOf(int signalNumber)
{
#ifdef Q_OS_UNIX
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        break;
    }
#endif
    return QStringLiteral("signal %1").arg(signalNumber);
}
