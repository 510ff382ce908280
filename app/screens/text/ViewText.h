#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The main screen's texts and colour rules as QML reaches them: thin wrappers over the Format functions,
// so the views only lay out and every wording or colour decision stays in C++ where it is tested.
class ViewText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString promotionLead READ promotionLead CONSTANT)
    Q_PROPERTY(QString tipJarLabel READ tipJarLabel CONSTANT)
    Q_PROPERTY(QStringList promotedApps READ promotedApps CONSTANT)
    Q_PROPERTY(QColor readTickColor READ readTickColor CONSTANT)
    Q_PROPERTY(QColor sidebarDividerColor READ sidebarDividerColor CONSTANT)

public:
    using QObject::QObject;
    static ViewText *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    QString promotionLead() const;
    QString tipJarLabel() const;
    // The display names of the promoted apps, in their fixed order.
    QStringList promotedApps() const;
    QColor readTickColor() const;
    // The divider band beside the sidebar and an unselected entry's outline (grey 300).
    QColor sidebarDividerColor() const;

    Q_INVOKABLE QString sidebarToggleTooltip(bool sidebarExpanded) const;
    Q_INVOKABLE QString themeToggleTooltip(bool darkTheme) const;
    Q_INVOKABLE QString updateBannerText(const QString &version) const;
    // The text of an empty tab (0 All, 1 YouTube, 2 Rumble) for the search query in force.
    Q_INVOKABLE QString emptyListText(int tab, const QString &query) const;
    Q_INVOKABLE QString searchStripText(const QString &query) const;
    // The pill over a list that stopped following: "3 new".
    Q_INVOKABLE QString newRowsText(int count) const;
    // A tab's name with its unread count: "YouTube (4)", or the name alone with none unread.
    Q_INVOKABLE QString tabTitle(const QString &name, int unread) const;

    // The row's second line; `type` and `status` are the model's names ("sticker", "newMsg").
    Q_INVOKABLE QString messageText(const QString &message, const QString &type) const;
    Q_INVOKABLE QString readToggleTooltip(bool read) const;
    Q_INVOKABLE QColor rowBackground(const QString &primaryColor, bool read, bool darkTheme) const;
    Q_INVOKABLE QColor rowBar(const QString &primaryColor, bool read) const;

    // `text` cut into pieces for a wrapping layout of plain-text items: the highlight runs of `query`, each
    // further split after every blank so that a line can break between words. Each piece is a map
    // { text, highlighted }; joined in order they give `text` back.
    Q_INVOKABLE QVariantList highlightPieces(const QString &text, const QString &query) const;

    // "qrc:" address of the platform's image ("youtube" / "rumble") and the width of its box at height h.
    Q_INVOKABLE QString platformIcon(const QString &platform) const;
    Q_INVOKABLE qreal platformIconWidth(const QString &platform, qreal height) const;

    // The footer's links; the answer of the launcher is not awaited by anyone.
    Q_INVOKABLE void openPromotedApp(int index) const;
    Q_INVOKABLE void openTipJar() const;
};
