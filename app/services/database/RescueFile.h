#pragma once

#include "Superchat.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The file that takes the paid messages the database could not store: one JSON object per line, the row
// as it would have been stored (the superchats table's column names, times in milliseconds since the Unix
// epoch) and "error", why it was not. Named zellmark-unsaved-<date>-<time>.jsonl; a file is only ever
// appended to.
namespace RescueFile {

QByteArray line(const Superchat &superchat, const QString &streamId, const QString &error);

// A message read back from a line, with the stream id it was to be stored under.
struct Entry
{
    Superchat superchat;
    QString streamId;
};
// The message of one line; nothing for a line that is not one (not JSON, a field missing or of the wrong
// kind, an unknown member name).
std::optional<Entry> parse(const QByteArray &line);

// The rescue files in a folder, oldest first.
QStringList filesIn(const QString &folder);

QString fileName(const QDateTime &now);

// Where the rescue files of the data folder go when the data folder itself cannot take them (full, or
// read-only): a folder of this user's own in the temporary folder, named after the data folder, so that
// the next start on that data folder finds them there.
QString fallbackFolder(const QString &dataFolder);

struct Folder
{
    QString path;
    // In a folder other users write to: only a folder this user made is used.
    bool sharedParent = false;
};

// Appends the lines to `existing` when it is given and can be written, else to a new file in the first of
// `folders` that takes it (made the owner's only), and syncs it to disk. The file's path, or an empty text
// when no folder took it.
QString append(const QString &existing, const QList<Folder> &folders, const QList<QByteArray> &lines);

} // namespace RescueFile
