// zellmark-sim: the platforms' chat endpoints on 127.0.0.1, for running the application without the real
// sites. Point the application at it with ZELLMARK_YOUTUBE_ORIGIN=http://127.0.0.1:PORT (and the other
// ZELLMARK_*_ORIGIN variables).
#include "PlatformSimulator.h"
#include "RumbleSim.h"
#include "UpdateSim.h"
#include "YouTubeChatSim.h"
#include "YouTubeWatchSim.h"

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
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port to listen on (0 or absent: a free port)."), QStringLiteral("N"));
    const QCommandLineOption youtubeKeyOption(QStringLiteral("youtube-key"),
        QStringLiteral("The only API key the YouTube chat endpoint accepts (default: any 39-character key)."),
        QStringLiteral("KEY"));
    const QCommandLineOption updateVersionOption(QStringLiteral("update-version"),
        QStringLiteral("Version the update manifest /version.json announces (default 1.0.1)."),
        QStringLiteral("V"));
    parser.addOption(portOption);
    parser.addOption(youtubeKeyOption);
    parser.addOption(updateVersionOption);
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

    bool portOk = true;
    const uint port = parser.isSet(portOption) ? parser.value(portOption).toUInt(&portOk) : 0;
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "zellmark-sim: invalid port\n");
        return 2;
    }

    PlatformSimulator simulator;
    YouTubeChatSim *youtube = YouTubeChatSim::install(simulator, YouTubeChatSim::Mode::live);
    youtube->setExpectedApiKey(parser.value(youtubeKeyOption));
    YouTubeWatchSim::install(simulator);
    RumbleSim::install(simulator);
    UpdateSim update;
    update.install(simulator);
    if (parser.isSet(updateVersionOption))
        update.setVersion(parser.value(updateVersionOption));

    if (!simulator.listen(quint16(port))) {
        std::fprintf(stderr, "zellmark-sim: cannot listen on 127.0.0.1:%u\n", port);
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
