/*
 * Passes a boolean from the application to the callback given at install, and answers each call
 * with one reply: not implemented, an error or success.
 */
#include "WindowChannel.h"

#include "MethodChannel.h"

#include <QMetaType>

namespace WindowChannel {

QString name()
{
    return QStringLiteral("com.ardenvale.zellmark/window");
}

void install(MethodMessenger *messenger, std::function<void(bool dark)> setDarkTitleBar)
{
    // The callback is moved into the handler, so nothing in it refers to install's parameters
    // after the return.
    MethodChannel(name(), messenger)
        .setMethodCallHandler(
            [setDarkTitleBar = std::move(setDarkTitleBar)](const MethodCall &call, MethodReply reply) {
                if (call.method != QLatin1String("setDarkMode")) {
                    reply.notImplemented();
                    return;
                }
                // Only a real boolean: "true", 1 and the like are a caller's mistake, not a request.
                if (call.arguments.typeId() != QMetaType::Bool) {
                    reply.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Expected a bool argument"));
                    return;
                }
                // Runs before the reply, so success means the callback has already returned.
                setDarkTitleBar(call.arguments.toBool());
                reply.success();
            });
}

} // namespace WindowChannel
