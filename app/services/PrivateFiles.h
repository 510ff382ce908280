#pragma once

#include <QString>

// The data folder holds every paid message and the overlay's token: on a machine shared with others it is
// the user's alone. Folders are made 0700 and files 0600 (owner only); elsewhere than Unix the system's
// per-user folders already keep them private, and these do nothing beyond creating the folder.
namespace PrivateFiles {

// Creates the folder (with its parents) when missing and makes it the owner's only. False when it cannot
// be created.
bool makeFolder(const QString &path);

// The folder and every file directly in it made the owner's only (a folder an earlier version made
// readable by all). Symbolic links are left alone. Logs what it cannot change; never fails.
void tightenFolder(const QString &path);

// The file made the owner's only.
void tightenFile(const QString &path);

// A folder of this user's own in a folder shared with other users (the temporary folder): created 0700
// when missing, and refused (false) when it exists but is not a folder of this user, or is a link, so
// that nobody else can have made it first to read what goes into it.
bool makeOwnFolder(const QString &path);

} // namespace PrivateFiles
