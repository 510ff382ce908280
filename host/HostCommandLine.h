#pragma once

#include <QString>
#include <QStringList>

// The host's command line. It is read before the QGuiApplication exists, so that --help, --version and a
// mistyped option are answered without a display. Qt's own options (-platform NAME, -reverse, ...) are
// accepted and left for QGuiApplication; other arguments are handed to the application, which ignores them.
struct HostCommandLine
{
    enum class Action { run, help, version, usageError };

    Action action = Action::run;
    // Why the arguments were refused, for usageError.
    QString error;

    // The arguments as the process got them, the program first.
    static HostCommandLine parse(const QStringList &arguments);
    static QString helpText();
    static QString versionText();
};
