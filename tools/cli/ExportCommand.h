#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

struct ExportArguments
{
    enum class Format { jsonl, csv };

    // None: the messages of every stream.
    std::optional<QString> streamId;
    Format format = Format::jsonl;
};

// `zellmark-cli export`: the stored messages on standard output, oldest first. Failures of the database
// are thrown.
QCoro::Task<int> runExport(ExportArguments arguments);
