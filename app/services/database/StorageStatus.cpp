#include "StorageStatus.h"

StorageStatus::StorageStatus(QObject *parent)
    : QObject(parent)
{ }

QString StorageStatus::text() const
{
    QStringList lines;
    if (m_report.unsaved > 0)
        lines.append(unsavedText(m_report.unsaved, m_report.reason));
    if (m_report.rejected > 0)
        lines.append(rejectedText(m_report.rejected, m_report.rejectedReason, m_report.rescuePath));
    return lines.join(QLatin1Char('\n'));
}

void StorageStatus::apply(const StorageReport &report)
{
    if (report == m_report)
        return;
    m_report = report;
    Q_EMIT changed();
}

QString StorageStatus::unsavedText(int count, const QString &reason)
{
    const QString messages
        = count == 1 ? QStringLiteral("1 paid message") : QStringLiteral("%1 paid messages").arg(count);
    return reason.isEmpty() ? messages + QStringLiteral(" not saved yet")
                            : messages + QStringLiteral(" not saved yet: ") + reason;
}

QString StorageStatus::rejectedText(int count, const QString &reason, const QString &path)
{
    QString text = count == 1 ? QStringLiteral("1 paid message could not be saved")
                              : QStringLiteral("%1 paid messages could not be saved").arg(count);
    if (!reason.isEmpty())
        text += QStringLiteral(" (") + reason + QLatin1Char(')');
    if (path.isEmpty())
        return text + QStringLiteral("; see the log");
    return text
        + (count == 1 ? QStringLiteral("; it was written to ") : QStringLiteral("; they were written to "))
        + path;
}
