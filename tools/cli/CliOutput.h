#pragma once

#include <QString>

// Whole lines on the standard streams, flushed at once: a script reading the tracker's output sees each
// message as it is accepted, not when a buffer fills.
namespace CliOutput {

// Without `flush`, the line may wait in the buffer until flushOut() (long exports).
void out(const QString &line, bool flush = true);
void flushOut();
void err(const QString &line);

} // namespace CliOutput
