// zellmark-cli: follows live streams' paid messages without a window, and exports the stored ones. It uses
// the application's database and data folder (or ZELLMARK_DATA_DIR) and the same environment overrides.
#include "CliOutput.h"
#include "Config.h"
#include "ExportCommand.h"
#include "FileLimit.h"
#include "TimingOverrides.h"
#include "TrackCommand.h"
#include "Version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <variant>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// The longest run a timer can count in milliseconds, rounded down to whole days.
constexpr qint64 MaxSeconds = 24 * 86400;

const char *usageText
    = "Usage:\n"
      "  zellmark-cli track [--seconds N] ADDRESS...\n"
      "      Tracks the streams and prints each paid message as one JSON object per line;\n"
      "      notices and status changes go to standard error. A message is printed once it\n"
      "      is stored. Stops after N seconds, at SIGINT, SIGTERM or SIGHUP, or when every\n"
      "      stream has failed; the streams and their messages stay stored. One tracker per\n"
      "      data folder.\n"
      "  zellmark-cli export [--stream ID] [--format jsonl|csv]\n"
      "      Prints the stored paid messages, oldest first (default format: jsonl); reads\n"
      "      the database without changing it.\n"
      "  zellmark-cli --help | --version\n"
      "Exit codes: 0 success; 1 failure (the database cannot be opened, no stream could be\n"
      "tracked, every stream failed, or another tracker holds the data folder); 2 bad\n"
      "usage; 3 paid messages could not be stored (they were written to the rescue file\n"
      "named on standard error).\n"
      "Environment: ZELLMARK_DATA_DIR and the ZELLMARK_*_ORIGIN overrides, as for the\n"
      "application; ZELLMARK_DB_BUSY_TIMEOUT_MS and ZELLMARK_DB_RETRY_MS, the database's\n"
      "lock wait and first retry.\n";

struct UsageError
{
    QString reason;
};
struct Help
{
};
struct Version
{
};
using Command = std::variant<UsageError, Help, Version, TrackArguments, ExportArguments>;

// Parses one command's options; the program name is put first, as QCommandLineParser expects.
bool parseCommand(QCommandLineParser &parser, const QStringList &arguments, QString *error)
{
    if (!parser.parse(QStringList { QStringLiteral("zellmark-cli") } + arguments)) {
        *error = parser.errorText();
        return false;
    }
    return true;
}

Command parseTrack(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption seconds(QStringLiteral("seconds"), QString(), QStringLiteral("N"));
    parser.addOption(seconds);
    QString error;
    if (!parseCommand(parser, arguments, &error))
        return UsageError { error };
    TrackArguments track;
    track.addresses = parser.positionalArguments();
    if (track.addresses.isEmpty())
        return UsageError { QStringLiteral("track needs at least one address") };
    if (parser.isSet(seconds)) {
        bool ok = false;
        const qint64 value = parser.value(seconds).toLongLong(&ok);
        if (!ok || value < 1 || value > MaxSeconds)
            return UsageError {
                QStringLiteral("--seconds takes a whole number from 1 to %1").arg(MaxSeconds)
            };
        track.runFor = std::chrono::seconds(value);
    }
    return track;
}

Command parseExport(const QStringList &arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption stream(QStringLiteral("stream"), QString(), QStringLiteral("ID"));
    const QCommandLineOption format(QStringLiteral("format"), QString(), QStringLiteral("FORMAT"));
    parser.addOption(stream);
    parser.addOption(format);
    QString error;
    if (!parseCommand(parser, arguments, &error))
        return UsageError { error };
    if (!parser.positionalArguments().isEmpty())
        return UsageError { QStringLiteral("export takes no address") };
    ExportArguments exporting;
    if (parser.isSet(stream))
        exporting.streamId = parser.value(stream);
    if (parser.isSet(format)) {
        const QString name = parser.value(format);
        if (name == QLatin1String("csv"))
            exporting.format = ExportArguments::Format::csv;
        else if (name != QLatin1String("jsonl"))
            return UsageError { QStringLiteral("--format is jsonl or csv") };
    }
    return exporting;
}

Command parse(QStringList arguments)
{
    arguments.removeFirst();
    if (arguments.isEmpty())
        return UsageError { QStringLiteral("no command given") };
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")
        || command == QLatin1String("help"))
        return Help {};
    if (command == QLatin1String("--version"))
        return Version {};
    if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h")))
        return Help {};
    if (command == QLatin1String("track"))
        return parseTrack(arguments);
    if (command == QLatin1String("export"))
        return parseExport(arguments);
    if (command.startsWith(QLatin1Char('-')))
        return UsageError { QStringLiteral("unknown option \"%1\"").arg(command) };
    return UsageError { QStringLiteral("unknown command \"%1\"").arg(command) };
}

// Runs the command and ends the event loop with its exit code; whatever it throws is a failure (1).
QCoro::Task<> runToExit(std::function<QCoro::Task<int>()> start)
{
    int exitCode = 1;
    try {
        QCoro::Task<int> running = start();
        exitCode = co_await running;
    } catch (const std::exception &error) {
        CliOutput::err(QStringLiteral("zellmark-cli: ") + QString::fromUtf8(error.what()));
    }
    QCoreApplication::exit(exitCode);
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // CSV records end in CRLF already; text mode would double the CR.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // The database and preferences folder is named after these, as it is for the application.
    QCoreApplication::setOrganizationName(QStringLiteral("com.ardenvale"));
    QCoreApplication::setApplicationName(QStringLiteral("zellmark"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELLMARK_VERSION_TEXT));
    QCoreApplication application(argc, argv);
    // Before any connection, so that the tracker's connections never run short of descriptors.
    raiseOpenFileLimit();
    // Standard error carries notices and status changes; the clients' debug lines would drown them.
    // QT_LOGGING_RULES still turns them on.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));

    const Command command = parse(QCoreApplication::arguments());
    if (const auto *usage = std::get_if<UsageError>(&command)) {
        CliOutput::err(QStringLiteral("zellmark-cli: ") + usage->reason);
        std::fputs(usageText, stderr);
        return 2;
    }
    if (std::holds_alternative<Help>(command)) {
        std::fputs(usageText, stdout);
        // The product's intervals come from the controller's options, which read the configuration: the
        // product's own here, so that the environment's overrides are neither read nor logged.
        Config::setCurrent(Config {});
        std::fputs(TimingOverrides::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (std::holds_alternative<Version>(command)) {
        CliOutput::out(QStringLiteral("zellmark-cli " ZELLMARK_VERSION_TEXT));
        return 0;
    }

    std::function<QCoro::Task<int>()> start;
    TrackCommand *tracker = nullptr;
    if (const auto *track = std::get_if<TrackArguments>(&command)) {
        QString error;
        const std::optional<TimingOverrides> timing = TimingOverrides::fromEnvironment(&error);
        if (!timing) {
            CliOutput::err(QStringLiteral("zellmark-cli: ") + error);
            std::fputs(usageText, stderr);
            return 2;
        }
        TrackArguments arguments = *track;
        arguments.timing = *timing;
        tracker = new TrackCommand(std::move(arguments), &application);
        start = [tracker] { return tracker->run(); };
    } else {
        start = [exporting = std::get<ExportArguments>(command)] { return runExport(exporting); };
    }
    QTimer::singleShot(0, &application, [start] { runToExit(start); });
    return QCoreApplication::exec();
}
