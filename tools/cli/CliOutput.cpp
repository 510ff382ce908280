#include "CliOutput.h"

#include <cstdio>

namespace CliOutput {

namespace {

void writeLine(std::FILE *stream, const QString &line, bool flush)
{
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    if (flush)
        std::fflush(stream);
}

} // namespace

void out(const QString &line, bool flush)
{
    writeLine(stdout, line, flush);
}

void flushOut()
{
    std::fflush(stdout);
}

void err(const QString &line)
{
    writeLine(stderr, line, true);
}

} // namespace CliOutput
