#include "ExportCommand.h"

#include "AppPaths.h"
#include "CliOutput.h"
#include "Db.h"
#include "MessageRecord.h"

#include <algorithm>

QCoro::Task<int> runExport(ExportArguments arguments)
{
    // Read only: an export never changes the file, works in a folder that cannot be written to, and reads
    // beside a window or tracker that is writing.
    DbOptions options = DbOptions::fromEnvironment();
    options.readOnly = true;
    Db db(AppPaths::dataDirectory(), options);
    QCoro::Task<> opened = db.init();
    co_await opened;

    QList<Superchat> messages;
    if (arguments.streamId) {
        QCoro::Task<QList<Superchat>> loading = db.loadByStream(*arguments.streamId);
        messages = co_await loading;
        // Stored newest first, for the window.
        std::reverse(messages.begin(), messages.end());
    } else {
        QCoro::Task<QList<Superchat>> loading = db.loadAll();
        messages = co_await loading;
    }

    if (arguments.format == ExportArguments::Format::csv) {
        // RFC 4180 ends records with CRLF; each line written adds the LF.
        CliOutput::out(MessageRecord::csvHeader() + QLatin1Char('\r'), false);
        for (const Superchat &message : std::as_const(messages))
            CliOutput::out(MessageRecord::toCsvLine(message) + QLatin1Char('\r'), false);
    } else {
        for (const Superchat &message : std::as_const(messages))
            CliOutput::out(MessageRecord::toJsonLine(message), false);
    }
    CliOutput::flushOut();
    co_return 0;
}
