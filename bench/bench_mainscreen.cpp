// The main screen listing 100,000 paid messages while one more arrives every 100 ms: the time to produce a
// frame after each arrival (layout, scene sync and render; offscreen with the software renderer unless told
// otherwise), its median and worst case, and the process's resident memory with those messages listed and
// before they were (`rss_empty_MB`).

#include "BenchmarkMain.h"
#include "Db.h"
#include "HomeScreenHost.h"
#include "HomeScreenState.h"
#include "PlatformSimulator.h"
#include "SampleMessages.h"
#include "SampleOptions.h"
#include "ZellmarkAppState.h"

#include <benchmark/benchmark.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString VideoA = QStringLiteral("aaaaaaaaaaa");
const QString VideoB = QStringLiteral("bbbbbbbbbbb");
constexpr int MessageCount = 100000;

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

// The window with the main screen, its controller tracking two streams with 50,000 stored messages each.
struct Fixture
{
    QTemporaryDir dir;
    PlatformSimulator silent;
    std::unique_ptr<Db> db;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QObject> screen;
    HomeScreenState *state = nullptr;
    int next = MessageCount;
    double residentBeforeAdd = 0;

    Fixture()
    {
        silent.listen();
        const QString path = dir.path() + QStringLiteral("/db");
        {
            // Storing the rows is the set-up, not the window's work: the database that wrote them is closed
            // and what it freed handed back, so the figures are those of a window opening a database that
            // holds them.
            Db writer(path);
            TestSupport::storeSampleChats(writer, MessageCount, { VideoA, VideoB });
        }
        malloc_trim(0);
        db = std::make_unique<Db>(path);

        const QString origin = silent.origin();
        Db *database = db.get();
        HomeScreenHost::optionsFactory
            = [database, origin] { return TestSupport::idleHomeScreenOptions(database, origin); };

        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        window = std::make_unique<QQuickWindow>();
        window->resize(1280, 820);
        QQmlComponent component(engine.get(), QUrl(QStringLiteral("qrc:/Zellmark/views/HomeScreen.qml")));
        screen.reset(component.createWithInitialProperties({
            { QStringLiteral("themeMode"), int(ZellmarkAppState::Dark) },
            { QStringLiteral("initialSidebarExpanded"), true },
            { QStringLiteral("initialSidebarWidth"), 300.0 },
        }));
        auto *item = qobject_cast<QQuickItem *>(screen.get());
        if (!item)
            qFatal("%s", qPrintable(component.errorString()));
        item->setParentItem(window->contentItem());
        item->setSize(window->size());
        state = qobject_cast<HomeScreenState *>(item->property("controller").value<QObject *>());
        window->show();
        window->grabWindow();
        residentBeforeAdd = residentMegabytes();
        for (const QString &id : { VideoA, VideoB }) {
            state->setUrlText(id);
            QCoro::waitFor(state->_addStream());
        }
        wait(200);
        // The newest messages in view, as while following a stream.
        if (auto *list = item->findChild<QObject *>(QStringLiteral("superchatList0")))
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
        window->grabWindow();
    }

    ~Fixture() { HomeScreenHost::optionsFactory = nullptr; }
};

// Made on first use and destroyed before the application object, which its window needs.
std::unique_ptr<Fixture> sharedFixture;

Fixture &fixture()
{
    if (!sharedFixture)
        sharedFixture = std::make_unique<Fixture>();
    return *sharedFixture;
}

void BM_FrameAfterArrival(benchmark::State &run)
{
    Fixture &f = fixture();
    std::vector<double> frames;
    for (auto _ : run) {
        wait(100);
        const int n = f.next++;
        QElapsedTimer timer;
        timer.start();
        f.state->tracking()->_onSuperchatFor(
            VideoA, TestSupport::sampleChat(n, VideoA, QDateTime::currentDateTime()));
        const QImage frame = f.window->grabWindow();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(frame.constBits());
        run.SetIterationTime(seconds);
        frames.push_back(seconds * 1000.0);
    }
    std::sort(frames.begin(), frames.end());
    run.counters["median_ms"] = frames[frames.size() / 2];
    run.counters["worst_ms"] = frames.back();
    run.counters["listed"] = f.state->tabs()->allModel()->count();
    run.counters["rss_MB"] = residentMegabytes();
    run.counters["rss_empty_MB"] = f.residentBeforeAdd;
}
BENCHMARK(BM_FrameAfterArrival)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // ZELLMARK_BENCH_OPENGL=1 keeps the platform and Qt Quick's default renderer (run it under a display,
    // e.g. `xvfb-run -s "-screen 0 1920x1080x24 +extension GLX"`); otherwise offscreen with the software one.
    if (!qEnvironmentVariableIsSet("ZELLMARK_BENCH_OPENGL")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const int status = TestSupport::runBenchmarks(argc, argv);
    sharedFixture.reset();
    return status;
}
