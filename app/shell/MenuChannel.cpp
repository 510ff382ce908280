#include "MenuChannel.h"

#include "MethodChannel.h"
#include "ShellLogging.h"

#include <exception>
#include <memory>

Q_LOGGING_CATEGORY(lcShell, "zellmark.shell")

namespace {

QCoro::Task<> runCommand(std::function<QCoro::Task<>(QObject *)> command, QObject *context, MethodReply reply)
{
    try {
        QCoro::Task<> flow = command(context);
        co_await flow;
    } catch (const std::exception &error) {
        qCWarning(lcShell) << "Menu command failed:" << error.what();
        reply.error(QStringLiteral("MENU_COMMAND_FAILED"), QString::fromUtf8(error.what()));
        co_return;
    } catch (...) {
        reply.error(QStringLiteral("MENU_COMMAND_FAILED"), QStringLiteral("unknown failure"));
        co_return;
    }
    reply.success();
}

} // namespace

namespace MenuChannel {

QString name()
{
    return QStringLiteral("com.ardenvale.zellmark/menu");
}

void install(MethodMessenger *messenger, std::function<QObject *()> navigatorContext, MenuCommands commands)
{
    auto shared = std::make_shared<MenuCommands>(std::move(commands));
    MethodChannel(name(), messenger)
        .setMethodCallHandler([navigatorContext = std::move(navigatorContext), shared](
                                  const MethodCall &call, MethodReply reply) {
            QObject *context = navigatorContext ? navigatorContext() : nullptr;
            if (!context) {
                reply.success();
                return;
            }
            std::function<QCoro::Task<>(QObject *)> command;
            if (call.method == QLatin1String("clearHistory"))
                command = shared->clearHistory;
            else if (call.method == QLatin1String("checkForUpdates"))
                command = shared->checkForUpdates;
            if (!command) {
                reply.success();
                return;
            }
            QCoro::Task<> running = runCommand(std::move(command), context, std::move(reply));
        });
}

} // namespace MenuChannel
