#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

// How a dialog button looks: a plain text button, a filled button, or a filled button in dark red for a
// choice that destroys data.
enum class DialogButtonRole { text, filled, destructive };

struct DialogButton
{
    QString id;   // what openDialog answers when this button is pressed
    QString text; // the label
    DialogButtonRole role = DialogButtonRole::text;

    friend bool operator==(const DialogButton &, const DialogButton &) = default;
};

// One line of a dialog's content, laid out in a column aligned to the start.
struct DialogText
{
    QString text;      // plain text, shown as given (it may come from the network)
    int weight = 400;  // font weight: 400 regular, 600 semi-bold
    int gapBefore = 0; // empty space above it, in logical pixels

    friend bool operator==(const DialogText &, const DialogText &) = default;
};

// A dialog described as plain data, so that the commands decide what a dialog says and the window only
// draws it.
struct DialogSpec
{
    enum class Kind {
        message, // title, content and buttons
        about,   // the toolkit's standard about dialog: name, version, content, its own close and licence
                 // buttons (buttons stays empty), no application icon
    };

    Kind kind = Kind::message;
    QString title;
    QList<DialogText> content;
    QList<DialogButton> buttons; // in the order they are shown
    // Whether a click outside the dialog (or Escape) closes it; it then answers none.
    bool dismissable = true;
    // About dialog only.
    QString applicationName;
    QString applicationVersion;

    friend bool operator==(const DialogSpec &, const DialogSpec &) = default;
};

// The place the menu commands were started from, as far as they need it: a window or screen that can open
// modal dialogs and show short notices at the bottom of the window. The main window implements it with its
// dialogs; tests implement it with a script.
//
// A command keeps a QPointer to its presenter and asks isMounted() after every wait before it opens a
// dialog, so a presenter may go away at any time. When it goes away while a dialog is open, it must still
// finish that dialog's task (answering none), or the waiting command never ends.
class MenuPresenter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the part of the screen this presenter stands for is still shown.
    virtual bool isMounted() const = 0;

    // Whether there is a notice area (the bottom of the window) to show notices in.
    virtual bool hasNoticeArea() const = 0;

    // Shows a short notice for the given time, replacing one that is showing. False, and nothing shown,
    // when there is no notice area.
    virtual bool showNotice(const QString &text, std::chrono::seconds duration) = 0;

    // Opens a modal dialog and completes when it closes: with the id of the button that closed it, or none
    // when it was dismissed (outside click, Escape, the presenter going away). The about dialog answers
    // none when it closes.
    virtual QCoro::Task<std::optional<QString>> openDialog(DialogSpec spec) = 0;
};
