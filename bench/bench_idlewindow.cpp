// The window at rest while it tracks three YouTube and three Rumble streams: the share of one core the
// process uses over a minute (user and system time over wall time) and its resident memory. The streams
// come from the simulator tool in a process of its own, so its work is not counted; the simulated chats
// run as usual (polls, heartbeats, plain chat), with a paid message rarely enough that the window is at
// rest between them.
//
// Run under a display server with the renderer to measure (scripts/bench-idle runs both under Xvfb):
//   QT_QUICK_BACKEND=software bench_idlewindow     the software renderer
//   bench_idlewindow                               Qt Quick's default, OpenGL
// ZELLMARK_IDLE_SECONDS shortens the measured span (default 60).

#include "BenchmarkMain.h"
#include "Db.h"
#include "HomeScreenHost.h"
#include "HomeScreenState.h"
#include "ZellmarkAppState.h"

#include <benchmark/benchmark.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The simulator tool on a free port, with a paid message every 30 s per YouTube stream and a rant in every
// 30th Rumble event.
struct Simulator
{
    QProcess process;
    QString origin;

    Simulator()
    {
        process.setProgram(QStringLiteral(ZELLMARK_SIM_PATH));
        process.setArguments({ QStringLiteral("--youtube-paid-interval"), QStringLiteral("30000"),
            QStringLiteral("--rumble-rant-every"), QStringLiteral("30") });
        process.start();
        if (!process.waitForStarted(10000))
            qFatal("the simulator did not start");
        QElapsedTimer timer;
        timer.start();
        while (origin.isEmpty() && timer.elapsed() < 10000) {
            process.waitForReadyRead(200);
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith("listening on "))
                origin = QString::fromUtf8(line.mid(13));
        }
        if (origin.isEmpty())
            qFatal("the simulator did not say where it listens");
    }

    ~Simulator()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
};

void BM_IdleWindow(benchmark::State &run)
{
    const int seconds = qEnvironmentVariableIntValue("ZELLMARK_IDLE_SECONDS") > 0
        ? qEnvironmentVariableIntValue("ZELLMARK_IDLE_SECONDS")
        : 60;
    Simulator sim;
    QTemporaryDir dir;
    Db db(dir.path() + QStringLiteral("/db"));
    const QString origin = sim.origin;
    HomeScreenHost::optionsFactory = [&db, origin] {
        HomeScreenOptions options;
        options.db = &db;
        options.youtubeOrigin = origin;
        options.rumble.config.rumbleOrigin = origin;
        options.rumble.config.rumbleChatOrigin = origin;
        options.rumble.config.rumbleWatchingNowOrigin = origin;
        options.rumble.config.rumbleOriginOverridden = true;
        options.viewers.youtubeOrigin = origin;
        options.youtubeMeta.youtubeOrigin = origin;
        options.update.origin = origin;
        options.autoCheckForUpdate = false;
        options.rememberStreams = false;
        return options;
    };

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQuickWindow window;
    window.resize(1280, 720);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Zellmark/views/HomeScreen.qml")));
    std::unique_ptr<QObject> screen(component.createWithInitialProperties({
        { QStringLiteral("themeMode"), int(ZellmarkAppState::Dark) },
        { QStringLiteral("initialSidebarExpanded"), true },
        { QStringLiteral("initialSidebarWidth"), 260.0 },
    }));
    auto *item = qobject_cast<QQuickItem *>(screen.get());
    if (!item)
        qFatal("%s", qPrintable(component.errorString()));
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    auto *state = qobject_cast<HomeScreenState *>(item->property("controller").value<QObject *>());
    window.show();
    const QStringList addresses { QStringLiteral("aaaaaaaaaaa"), QStringLiteral("bbbbbbbbbbb"),
        QStringLiteral("ccccccccccc"), QStringLiteral("https://rumble.com/vone-live.html"),
        QStringLiteral("https://rumble.com/vtwo-live.html"),
        QStringLiteral("https://rumble.com/vthree-live.html") };
    for (const QString &address : addresses) {
        state->setUrlText(address);
        QCoro::waitFor(state->_addStream());
    }
    // Connected, first answers in, the window settled.
    wait(5000);

    for (auto _ : run) {
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        wait(seconds * 1000);
        const double busy = cpuSeconds() - cpuBefore;
        const double elapsed = double(wall.nsecsElapsed()) / 1e9;
        run.SetIterationTime(elapsed);
        run.counters["core_percent"] = 100.0 * busy / elapsed;
    }
    run.counters["rss_MB"] = residentMegabytes();
    run.counters["streams"] = state->streamCount();
    run.counters["paid_listed"] = state->tabs()->messageCount();
    screen.reset();
    HomeScreenHost::optionsFactory = nullptr;
}
BENCHMARK(BM_IdleWindow)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    return TestSupport::runBenchmarks(argc, argv);
}
