#pragma once

#include <QString>
#include <QStringList>

// The host's command line: options, then the addresses of streams to track (`zellmark [ADDRESS]...`, as a
// desktop entry's %U passes them). It is read before the QGuiApplication exists, so that --help, --version
// and a mistyped option are answered without a display. Qt's own options (-platform NAME, -reverse, ...) are
// accepted and left for QGuiApplication. The addresses are not judged here: the application tracks each as
// if it had been pasted, and says why it refuses one.
struct HostCommandLine
{
    enum class Action { run, help, version, usageError };

    Action action = Action::run;
    // Why the arguments were refused, for usageError.
    QString error;
    // The stream addresses, in order, without surrounding white space; empty words are dropped.
    QStringList addresses;

    // The arguments as the process got them, the program first.
    static HostCommandLine parse(const QStringList &arguments);
    static QString helpText();
    static QString versionText();
};
