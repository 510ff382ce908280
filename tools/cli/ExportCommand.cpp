#include "ExportCommand.h"

#include "CliOutput.h"
#include "Db.h"
#include "MessageRecord.h"

#include <algorithm>

QCoro::Task<int> runExport(ExportArguments arguments)
{
    Db &db = Db::instance();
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
