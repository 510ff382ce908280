#pragma once

#include "NoticeState.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The maker's promoted apps as the welcome splash and the support panel list them, in their fixed order,
// and what their buttons do: open a landing page or the tip jar, copy a shout-out line, store that the
// welcome was seen.
class PromotionModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count CONSTANT)
    // Where the panel's notices show; without it they are not shown.
    Q_PROPERTY(NoticeState *notices READ notices WRITE setNotices NOTIFY noticesChanged)

public:
    enum Role { DisplayNameRole = Qt::UserRole + 1, DescriptionRole, SiteRole, ShoutOutRole };

    static QString mentionNotice()
    {
        return QStringLiteral("Copied — paste into your chat. Thanks for the mention!");
    }
    static QString thanksNotice() { return QStringLiteral("Thank you. Truly."); }

    explicit PromotionModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    NoticeState *notices() const { return m_notices; }
    void setNotices(NoticeState *notices);

    // Opens the app's landing page in the browser, not waiting for it; a launcher failure changes nothing.
    Q_INVOKABLE void visit(int row) const;
    Q_INVOKABLE void openTipJar() const;
    // Copies the app's shout-out line to the clipboard and, once it is there, thanks in a notice for 3
    // seconds. False, with no notice, when the clipboard did not take it.
    Q_INVOKABLE bool mention(int row);
    // "Already mentioned": thanks in a notice for 4 seconds.
    Q_INVOKABLE void alreadyMentioned();

    // The welcome splash was closed: stores that it was seen, then emits welcomeStored (also when storing
    // failed, which leaves the splash to show again at the next start).
    Q_INVOKABLE void welcomeClosed();

Q_SIGNALS:
    void noticesChanged();
    void welcomeStored(bool stored);

private:
    QPointer<NoticeState> m_notices;
};
