// Renders the main window offscreen, fed by the in-process platform simulator, and writes one PNG per
// state: empty, tracking five streams (light and dark), a search, the update banner, and the busy screen
// at 683×384, 960×540 and 1920×1080 in both themes.
//
//   QT_QPA_PLATFORM=offscreen zellmark-screenshots <output folder>

#include "Db.h"
#include "HomeScreenHost.h"
#include "HomeScreenState.h"
#include "MenuActions.h"
#include "MethodChannel.h"
#include "PlatformSimulator.h"
#include "RumbleSim.h"
#include "Settings.h"
#include "YouTubeChatSim.h"
#include "YouTubeWatchSim.h"
#include "ZellmarkAppState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

void wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        wait(20);
    }
    return true;
}

class Shooter
{
public:
    Shooter(QString folder)
        : m_folder(std::move(folder))
    { }

    bool grab(QQuickWindow &window, const QString &name)
    {
        wait(400); // theme blends and list layouts settle
        const QImage image = window.grabWindow();
        const QString path = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            return false;
        }
        std::printf("%s\n", qPrintable(path));
        return true;
    }

private:
    QString m_folder;
};

} // namespace

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(folder);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QTemporaryDir dir;
    Settings::setStoreDirectory(dir.path() + QStringLiteral("/settings"));
    Db db(dir.path() + QStringLiteral("/db"));

    // The platforms, simulated on 127.0.0.1.
    PlatformSimulator sim;
    if (!sim.listen())
        return 1;
    YouTubeChatSim::install(sim);
    YouTubeWatchSim *watch = YouTubeWatchSim::install(sim);
    RumbleSimOptions rumbleOptions;
    rumbleOptions.eventIntervalMs = 150;
    rumbleOptions.rantEvery = 1;
    rumbleOptions.eventsPerConnection = 0;
    RumbleSim::install(sim, rumbleOptions);
    watch->setVideo(
        QStringLiteral("jfKfPfyJRdk"), { 12874, QStringLiteral("Friday night build stream"), {} });
    watch->setVideo(QStringLiteral("5qap5aO4i9A"), { 2310, QStringLiteral("Q&A and viewer games"), {} });
    watch->setVideo(
        QStringLiteral("DWcJFNfaw9c"), { 987, QStringLiteral("Late show — speedrun practice"), {} });

    const QString origin = sim.origin();
    HomeScreenHost::optionsFactory = [&db, origin] {
        HomeScreenOptions opts;
        opts.db = &db;
        opts.youtubeOrigin = origin;
        opts.youtubeApiKey = QStringLiteral("AIzaSyScreenshotsScreenshotsScreenshot1");
        opts.youtubeTiming.pollInterval = 300ms;
        opts.rumble.config.rumbleOrigin = origin;
        opts.rumble.config.rumbleChatOrigin = origin;
        opts.rumble.config.rumbleWatchingNowOrigin = origin;
        opts.rumble.config.rumbleOriginOverridden = true;
        opts.rumble.viewerCountInterval = 500ms;
        opts.viewers.youtubeOrigin = origin;
        opts.viewers.interval = 500ms;
        opts.youtubeMeta.youtubeOrigin = origin;
        opts.update.origin = origin;
        opts.autoCheckForUpdate = false;
        return opts;
    };

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    MethodMessenger messenger;
    ZellmarkApp config;
    config.initialThemeMode = ThemeMode::light;
    config.initialSidebarWidth = 300;
    config.firstLaunchSeen = true;
    ZellmarkAppState appState(config, &messenger);

    QQuickWindow window;
    window.resize(1280, 820);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Zellmark/views/ZellmarkApp.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        { { QStringLiteral("appState"), QVariant::fromValue(&appState) } }));
    auto *root = qobject_cast<QQuickItem *>(object.get());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    root->setParentItem(window.contentItem());
    window.show();
    auto *host = root->findChild<HomeScreenHost *>();
    HomeScreenState *state = host ? host->state() : nullptr;
    if (!state)
        return 1;

    Shooter shooter(folder);
    bool ok = shooter.grab(window, QStringLiteral("empty-light"));

    // Three YouTube and two Rumble streams, and the first messages arriving.
    const QStringList addresses { QStringLiteral("https://www.youtube.com/watch?v=jfKfPfyJRdk"),
        QStringLiteral("https://www.youtube.com/watch?v=5qap5aO4i9A"),
        QStringLiteral("https://youtu.be/DWcJFNfaw9c"),
        QStringLiteral("https://rumble.com/v4abcde-evening-live.html"),
        QStringLiteral("https://rumble.com/v5fghij-morning-show.html") };
    for (const QString &address : addresses) {
        const int before = state->streamCount();
        state->setUrlText(address);
        state->addStream();
        if (!waitFor([&] { return state->streamCount() > before; }, 10000))
            std::fprintf(stderr, "not tracked: %s\n", qPrintable(address));
    }
    waitFor([&] { return state->tabs()->messageCount() >= 24; }, 30000);
    // Read the older half.
    const ListedSuperchats &messages = state->tabs()->superchats();
    const qsizetype older = messages.size() / 2;
    QStringList toRead;
    for (qsizetype i = 0; i < older; i += 1)
        if (i % 3 != 2)
            toRead.append(messages.id(i));
    for (const QString &id : std::as_const(toRead))
        state->tabs()->_toggleRead(id);
    wait(300);
    ok = shooter.grab(window, QStringLiteral("main-light")) && ok;
    appState._setThemeMode(ThemeMode::dark);
    ok = shooter.grab(window, QStringLiteral("main-dark")) && ok;

    state->search()->_setSearchQuery(QStringLiteral("the"));
    waitFor([&] { return !state->search()->query().isEmpty(); }, 2000);
    ok = shooter.grab(window, QStringLiteral("search-dark")) && ok;
    appState._setThemeMode(ThemeMode::light);
    ok = shooter.grab(window, QStringLiteral("search-light")) && ok;
    state->search()->_clearSearch();

    if (MenuActions::onUpdateFound) {
        UpdateInfo update;
        update.version = QStringLiteral("1.2.0");
        update.downloadUrl = QStringLiteral("https://example.invalid/zellmark-1.2.0.msi");
        MenuActions::onUpdateFound(update);
    }
    ok = shooter.grab(window, QStringLiteral("banner-light")) && ok;
    state->sidebar()->toggle();
    ok = shooter.grab(window, QStringLiteral("sidebar-hidden-light")) && ok;
    state->sidebar()->toggle();

    // The busy screen at the smallest window of a 1366×768 laptop, at 960×540 and at full HD, in both themes.
    for (const QSize size : { QSize(683, 384), QSize(960, 540), QSize(1920, 1080) }) {
        window.resize(size);
        root->setSize(size);
        for (const ThemeMode mode : { ThemeMode::light, ThemeMode::dark }) {
            appState._setThemeMode(mode);
            const QString name
                = QStringLiteral("size-%1x%2-%3")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light"));
            ok = shooter.grab(window, name) && ok;
        }
    }

    object.reset();
    return ok ? 0 : 1;
}
