#pragma once

#include "ZellmarkApp.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

class MethodMessenger;
class NavigatorKey;

// The application root's state, alive for the whole process: the theme mode in force, the start-up
// values the main screen is built from, and the navigator the menu commands present their dialogs on.
// Changing the theme persists it and asks the host to recolour the title bar, neither of which is
// waited for: the state change itself is synchronous, so the last of two quick toggles decides the theme.
class ZellmarkAppState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application root's state is made by the start-up")
    Q_PROPERTY(Mode themeMode READ themeModeValue NOTIFY themeModeChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY themeModeChanged)
    Q_PROPERTY(bool initialSidebarExpanded READ initialSidebarExpanded CONSTANT)
    Q_PROPERTY(double initialSidebarWidth READ initialSidebarWidth CONSTANT)
    Q_PROPERTY(bool showWelcome READ showWelcome CONSTANT)
    // Spelt QList<QString>: Qt 6.4's qmllint takes QStringList for another type than list<string>.
    Q_PROPERTY(QList<QString> startAddresses READ startAddresses CONSTANT)
    Q_PROPERTY(QObject *navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)

public:
    // ThemeMode as QML names it: ZellmarkAppState.Light, ZellmarkAppState.Dark.
    enum Mode { Light = int(ThemeMode::light), Dark = int(ThemeMode::dark) };
    Q_ENUM(Mode)

    static QString windowChannelName() { return QStringLiteral("com.ardenvale.zellmark/window"); }

    // The messenger carries the window channel; the key, when given, follows the navigator.
    ZellmarkAppState(const ZellmarkApp &config, MethodMessenger *messenger,
        NavigatorKey *navigatorKey = nullptr, QObject *parent = nullptr);

    // First activation of the root: the title bar takes the stored theme. Acts once.
    void activate();

    ThemeMode themeMode() const { return _themeMode; }
    Mode themeModeValue() const { return Mode(_themeMode); }
    bool dark() const { return _themeMode == ThemeMode::dark; }
    bool initialSidebarExpanded() const { return m_config.initialSidebarExpanded; }
    double initialSidebarWidth() const { return m_config.initialSidebarWidth; }
    bool showWelcome() const { return !m_config.firstLaunchSeen; }
    const QStringList &startAddresses() const { return m_config.startAddresses; }

    // The navigator's context while the main screen is mounted; null before and after.
    QObject *navigator() const { return m_navigator; }
    void setNavigator(QObject *navigator);

    // Switches the theme at once, then starts storing it and recolouring the title bar.
    void _setThemeMode(ThemeMode mode);
    Q_INVOKABLE void _setThemeMode(ZellmarkAppState::Mode mode) { _setThemeMode(ThemeMode(mode)); }

    // Asks the host for a dark or light title bar and waits for its answer; never fails: without a host
    // handler, or on an error answer, the title bar simply keeps its colour.
    QCoro::Task<> _applyTitleBarTheme(ThemeMode mode);

Q_SIGNALS:
    void themeModeChanged();
    void navigatorChanged();

private:
    ZellmarkApp m_config;
    MethodMessenger *m_messenger;
    NavigatorKey *m_navigatorKey;
    ThemeMode _themeMode;
    bool m_activated = false;
    QPointer<QObject> m_navigator;
};
