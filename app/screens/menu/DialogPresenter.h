#pragma once

#include "MenuPresenter.h"
#include "NoticeState.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <coroutine>
#include <deque>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcDialogs)

// The main window's presenter for the menu commands: it turns each requested dialog into plain properties
// the window's dialog host draws, and the host's answer back into the result of openDialog. Dialogs asked
// for while one is open wait their turn and open in the order they were asked for.
//
// Going away answers every dialog still open or waiting with none, so no command waits forever for a
// window that is gone.
class DialogPresenter : public MenuPresenter
{
    Q_OBJECT
    QML_ELEMENT
    // Whether the screen it stands for is shown; the window clears it when that screen goes.
    Q_PROPERTY(bool mounted READ isMounted WRITE setMounted NOTIFY mountedChanged)
    Q_PROPERTY(NoticeState *notices READ notices WRITE setNotices NOTIFY noticesChanged)

    // The dialog to show now; `showing` is false when there is none and the rest is then empty.
    Q_PROPERTY(bool showing READ showing NOTIFY dialogChanged)
    // Grows with every dialog shown, so the host tells a new dialog from the one it has open.
    Q_PROPERTY(int serial READ serial NOTIFY dialogChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY dialogChanged)
    Q_PROPERTY(QString title READ title NOTIFY dialogChanged)
    // Each line: { text, weight, gapBefore }.
    Q_PROPERTY(QVariantList content READ content NOTIFY dialogChanged)
    // Each button: { id, text, role } with role "text", "filled" or "destructive".
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY dialogChanged)
    Q_PROPERTY(bool dismissable READ dismissable NOTIFY dialogChanged)
    Q_PROPERTY(QString applicationName READ applicationName NOTIFY dialogChanged)
    Q_PROPERTY(QString applicationVersion READ applicationVersion NOTIFY dialogChanged)
    // The components the about dialog's licence view lists: { name, version, licence, text }.
    Q_PROPERTY(QVariantList licences READ licences CONSTANT)

public:
    enum Kind { Message, About };
    Q_ENUM(Kind)

    explicit DialogPresenter(QObject *parent = nullptr);
    ~DialogPresenter() override;

    bool isMounted() const override { return m_mounted; }
    void setMounted(bool mounted);
    bool hasNoticeArea() const override { return m_notices; }
    bool showNotice(const QString &text, std::chrono::seconds duration) override;
    QCoro::Task<std::optional<QString>> openDialog(DialogSpec spec) override;

    NoticeState *notices() const { return m_notices; }
    void setNotices(NoticeState *notices);

    bool showing() const { return !m_queue.empty(); }
    int serial() const { return m_serial; }
    Kind kind() const;
    QString title() const;
    QVariantList content() const;
    QVariantList buttons() const;
    bool dismissable() const;
    QString applicationName() const;
    QString applicationVersion() const;
    QVariantList licences() const;

    // The dialog's button with this id was pressed; false (and the dialog stays) for an id it does not
    // carry.
    Q_INVOKABLE bool answer(const QString &buttonId);
    // A click outside, Escape or the about dialog's own close; false (and the dialog stays) when the dialog
    // may not be dismissed that way.
    Q_INVOKABLE bool dismiss();

    // The menu's commands, started on this presenter and not waited for.
    Q_INVOKABLE void showAbout();
    Q_INVOKABLE void runManualUpdateCheck();
    Q_INVOKABLE void showClearHistoryDialog();

Q_SIGNALS:
    void mountedChanged();
    void noticesChanged();
    void dialogChanged();

private:
    struct Pending;
    struct Awaiter;

    const DialogSpec *current() const;
    void finishCurrent(std::optional<QString> answer);
    static void finish(const std::shared_ptr<Pending> &pending, std::optional<QString> answer);

    bool m_mounted = true;
    QPointer<NoticeState> m_notices;
    std::deque<std::shared_ptr<Pending>> m_queue;
    int m_serial = 0;
};
