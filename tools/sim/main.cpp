// zellmark-sim: the platforms' chat endpoints on 127.0.0.1, for running the application without the real
// sites. Point the application at it with ZELLMARK_YOUTUBE_ORIGIN=http://127.0.0.1:PORT (and the other
// ZELLMARK_*_ORIGIN variables). Faults, the served log and the pace of paid messages come from the options
// and, at run time, from the control endpoint under /_sim/ (docs/simulator.md).
#include "PlatformSimulator.h"
#include "SimToolOptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zellmark-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated YouTube and Rumble live streams and the update manifest on 127.0.0.1."));
    const QCommandLineOption helpOption(QStringList { QStringLiteral("h"), QStringLiteral("help") },
        QStringLiteral("Display this help and exit."));
    parser.addOption(helpOption);
    const QCommandLineOption versionOption(QStringList { QStringLiteral("v"), QStringLiteral("version") },
        QStringLiteral("Display the version and exit."));
    parser.addOption(versionOption);
    SimToolOptions options;
    options.addTo(parser);
    // Bad usage ends with exit code 2 and the usage on standard error (QCommandLineParser::process would
    // end with 1).
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(
            stderr, "zellmark-sim: %s\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 2;
    }
    if (parser.isSet(helpOption)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(versionOption)) {
        std::printf("zellmark-sim %s\n", ZELLMARK_VERSION_TEXT);
        return 0;
    }

    QString error;
    if (!options.read(parser, &error)) {
        std::fprintf(stderr, "zellmark-sim: %s\n", qPrintable(error));
        return 2;
    }

    PlatformSimulator simulator;
    if (!options.apply(simulator, &error)) {
        std::fprintf(stderr, "zellmark-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (!simulator.listen(options.port())) {
        std::fprintf(stderr, "zellmark-sim: cannot listen on 127.0.0.1:%u\n", unsigned(options.port()));
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(simulator.origin()));
    std::fflush(stdout);

    // Signal handlers may only set a flag; the event loop looks at it a few times a second.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    QTimer stopWatch;
    QObject::connect(&stopWatch, &QTimer::timeout, &app, [] {
        if (stopRequested)
            QCoreApplication::quit();
    });
    stopWatch.start(100);

    return app.exec();
}
