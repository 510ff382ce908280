#include "ProblemReport.h"

#include "DbError.h"
#include "SettingsStore.h"

#include <QDir>

namespace {

QString messageOf(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

ProblemReport::Kind kindOf(const DbError &error)
{
    switch (error.cause()) {
    case DbError::Cause::folderUnusable:
        return ProblemReport::Kind::folderUnusable;
    case DbError::Cause::newerSchema:
        return ProblemReport::Kind::newerVersion;
    case DbError::Cause::sqlite:
        break;
    }
    switch (error.code() & 0xff) {
    case SQLITE_NOTADB:
        return ProblemReport::Kind::notADatabase;
    case SQLITE_CORRUPT:
        return ProblemReport::Kind::damaged;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return ProblemReport::Kind::folderUnusable;
    default:
        return ProblemReport::Kind::otherStartupFailure;
    }
}

} // namespace

ProblemReport::ProblemReport(Kind kind)
    : m_kind(kind)
{ }

std::unique_ptr<ProblemReport> ProblemReport::forStartupFailure(
    std::exception_ptr failure, const QString &folder)
{
    Kind kind = Kind::otherStartupFailure;
    QString detail = QStringLiteral("unknown failure");
    try {
        std::rethrow_exception(failure);
    } catch (const DbError &error) {
        kind = kindOf(error);
        detail = messageOf(error);
    } catch (const SettingsError &error) {
        // The preferences live in the same folder; a file there that cannot be read or written is the
        // folder's problem.
        kind = Kind::folderUnusable;
        detail = messageOf(error);
    } catch (const std::exception &error) {
        detail = messageOf(error);
    } catch (...) { }

    std::unique_ptr<ProblemReport> report(new ProblemReport(kind));
    report->m_title = QStringLiteral("Zellmark cannot start");
    report->m_pathLabel = QStringLiteral("Data folder");
    report->m_path = QDir::toNativeSeparators(folder);
    report->m_closeLabel = QStringLiteral("Quit");
    const QString movedName = QStringLiteral("zellmark.db.damaged-<date>-<time>");
    switch (kind) {
    case Kind::folderUnusable:
        report->m_text
            = QStringLiteral("Zellmark cannot write to its data folder (%1). Check that the folder "
                             "exists and that you may write to it, then start Zellmark again.")
                  .arg(detail);
        break;
    case Kind::notADatabase:
        report->m_text = QStringLiteral("The database file zellmark.db in the data folder is not a database "
                                        "Zellmark can read (%1).")
                             .arg(detail);
        break;
    case Kind::damaged:
        report->m_text
            = QStringLiteral("The database file zellmark.db in the data folder is damaged (%1).").arg(detail);
        break;
    case Kind::newerVersion:
        report->m_text
            = QStringLiteral("The database file zellmark.db in the data folder was made by a newer "
                             "version of Zellmark; this version leaves it untouched. Start the "
                             "newer version, or start this one with ZELLMARK_DATA_DIR set to "
                             "another folder.");
        break;
    case Kind::otherStartupFailure:
    case Kind::messagesUnsaved:
        report->m_text = QStringLiteral("Zellmark could not start: %1.").arg(detail);
        break;
    }
    if (kind == Kind::notADatabase || kind == Kind::damaged) {
        report->m_text += QStringLiteral(" You can move it aside and start with an empty database: the file "
                                         "is kept as %1, with its -wal and -shm files, and nothing is "
                                         "deleted.")
                              .arg(movedName);
        report->m_moveAsideLabel = QStringLiteral("Move aside and start empty");
    }
    return report;
}

std::unique_ptr<ProblemReport> ProblemReport::forUnsavedMessages(const DbFlush &flush)
{
    std::unique_ptr<ProblemReport> report(new ProblemReport(Kind::messagesUnsaved));
    const QString messages = flush.unsaved == 1 ? QStringLiteral("1 paid message")
                                                : QStringLiteral("%1 paid messages").arg(flush.unsaved);
    const QString because = flush.reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(flush.reason);
    report->m_title = QStringLiteral("Paid messages not saved");
    report->m_closeLabel = QStringLiteral("OK");
    if (flush.rescuePath.isEmpty()) {
        report->m_text = QStringLiteral("%1 could not be stored in the database%2, and no folder would take "
                                        "them either. They are in the log on standard error.")
                             .arg(messages, because);
    } else {
        report->m_text
            = QStringLiteral("%1 could not be stored in the database%2. %3 written to this file, one "
                             "JSON object per line:")
                  .arg(messages, because,
                      flush.unsaved == 1 ? QStringLiteral("It was") : QStringLiteral("They were"));
        report->m_pathLabel = QStringLiteral("File");
        report->m_path = flush.rescuePath;
    }
    return report;
}

QString ProblemReport::plainText() const
{
    QString text = m_title + QStringLiteral(": ") + m_text;
    if (!m_path.isEmpty())
        text += QLatin1Char('\n') + m_pathLabel + QStringLiteral(": ") + m_path;
    return text;
}

void ProblemReport::answer(ProblemReport::Answer answer)
{
    if (m_answered)
        return;
    if (answer == MoveAside && !offersMoveAside())
        return;
    m_answered = true;
    Q_EMIT answered(answer);
}
