#include "HostCommandLine.h"

#include "TrackingCore.h"
#include "Version.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace {

// The options QGuiApplication and its X11 platform take out of the command line themselves.
constexpr const char *qtOptionsWithValue[]
    = { "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
          "qwindowicon", "qwindowtitle", "session", "display", "geometry", "title", "icon", "name" };
constexpr const char *qtFlags[] = { "reverse", "sync", "nograb", "dograb" };

QCommandLineOption hiddenOption(const char *name, bool takesValue)
{
    QCommandLineOption option(QString::fromLatin1(name));
    if (takesValue)
        option.setValueName(QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

} // namespace

HostCommandLine HostCommandLine::parse(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options are words after a single dash; reading every single-dash word as one option keeps
    // "-platform" whole (and makes -h and -v options named "h" and "v").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") });
    const QCommandLineOption version(QStringList { QStringLiteral("v"), QStringLiteral("version") });
    parser.addOption(help);
    parser.addOption(version);
    for (const char *name : qtOptionsWithValue)
        parser.addOption(hiddenOption(name, true));
    for (const char *name : qtFlags)
        parser.addOption(hiddenOption(name, false));

    HostCommandLine commandLine;
    if (!parser.parse(arguments)) {
        commandLine.action = Action::usageError;
        commandLine.error = parser.errorText();
    } else if (parser.isSet(help)) {
        commandLine.action = Action::help;
    } else if (parser.isSet(version)) {
        commandLine.action = Action::version;
    } else {
        for (const QString &argument : parser.positionalArguments()) {
            const QString address = argument.trimmed();
            if (!address.isEmpty())
                commandLine.addresses.append(address);
        }
    }
    return commandLine;
}

QString HostCommandLine::helpText()
{
    return QStringLiteral(
        "Usage: zellmark [OPTION]... [ADDRESS]...\n"
        "Follows the public chat of your YouTube and Rumble live streams and lists every paid message\n"
        "(Super Chats, Super Stickers, rants) in one window.\n"
        "\n"
        "Each ADDRESS, a YouTube or Rumble live stream's web address, is tracked as if it had been\n"
        "pasted into the window (at most %1 streams of each platform). When Zellmark is already open on\n"
        "the data folder, its window comes to the front and the addresses are not passed on.\n"
        "\n"
        "  -h, --help     display this help and exit\n"
        "  -v, --version  output version information and exit\n"
        "\n"
        "Qt's own options, such as -platform NAME, are accepted as well.\n"
        "\n"
        "Environment:\n"
        "  ZELLMARK_DATA_DIR  folder of the database and the preferences, instead of the\n"
        "                     per-user data folder\n"
        "\n"
        "SIGTERM, SIGINT and SIGHUP, and the end of the desktop session, close the window as its close\n"
        "button does: paid messages not saved yet get a last try, and a rescue file keeps the rest.\n"
        "\n"
        "Exit status: 0 when the window is closed, 1 when the start-up fails, 2 for bad usage.\n")
        .arg(TrackingCore::MaxStreamsPerPlatform);
}

QString HostCommandLine::versionText()
{
    return QStringLiteral("zellmark " ZELLMARK_VERSION_TEXT "\n");
}
