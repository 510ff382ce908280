#pragma once

#include "DbConnection.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>

// A problem the user must hear about outside the main window, with what they can do about it: why the
// window could not start (the data folder cannot be written to, the database is not one, is damaged or was
// made by a newer version), or which file took the paid messages that could not be stored when it closed.
// ProblemWindow.qml shows it; the window's buttons answer it.
class ProblemReport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for a start-up failure or for messages left unsaved")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString pathLabel READ pathLabel CONSTANT)
    Q_PROPERTY(QString path READ path CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString moveAsideLabel READ moveAsideLabel CONSTANT)
    Q_PROPERTY(bool offersMoveAside READ offersMoveAside CONSTANT)

public:
    enum class Kind {
        folderUnusable,
        notADatabase,
        damaged,
        newerVersion,
        otherStartupFailure,
        messagesUnsaved,
    };

    // Closing the window answers Close.
    enum Answer { Close, MoveAside };
    Q_ENUM(Answer)

    // Why the start-up failed, from what it threw, for the data folder it used.
    static std::unique_ptr<ProblemReport> forStartupFailure(
        std::exception_ptr failure, const QString &folder);
    // The messages finishWrites() could not store.
    static std::unique_ptr<ProblemReport> forUnsavedMessages(const DbFlush &flush);

    Kind kind() const { return m_kind; }
    const QString &title() const { return m_title; }
    const QString &text() const { return m_text; }
    const QString &pathLabel() const { return m_pathLabel; }
    const QString &path() const { return m_path; }
    const QString &closeLabel() const { return m_closeLabel; }
    // Empty when moving the file aside is not offered.
    const QString &moveAsideLabel() const { return m_moveAsideLabel; }
    bool offersMoveAside() const { return !m_moveAsideLabel.isEmpty(); }
    // The report as one block of text, for standard error.
    QString plainText() const;

    // The window's buttons (and closing the window, which answers Close). Only the first answer counts.
    Q_INVOKABLE void answer(ProblemReport::Answer answer);
    bool isAnswered() const { return m_answered; }

Q_SIGNALS:
    void answered(ProblemReport::Answer answer);

private:
    explicit ProblemReport(Kind kind);

    Kind m_kind;
    QString m_title;
    QString m_text;
    QString m_pathLabel;
    QString m_path;
    QString m_closeLabel;
    QString m_moveAsideLabel;
    bool m_answered = false;
};
