#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

class MethodMessenger;

// The two commands a native menu may ask for, each given the navigator's context to present its
// dialogs on; each completes once its whole flow has finished.
struct MenuCommands
{
    std::function<QCoro::Task<>(QObject *context)> clearHistory;
    std::function<QCoro::Task<>(QObject *context)> checkForUpdates;
};

// The application's side of the menu channel. A call that arrives before the navigator exists, and any
// method other than the two commands, is answered with no value and does nothing. A command is answered
// once its flow has finished; a flow that fails is answered with the error "MENU_COMMAND_FAILED".
namespace MenuChannel {

QString name();

void install(MethodMessenger *messenger, std::function<QObject *()> navigatorContext, MenuCommands commands);

} // namespace MenuChannel
