#pragma once

// Folders and files of the user's own data that nobody else may read: the account's folder, its
// database and lock files, the editor's data folder and the telemetry database. Every file is
// made or restricted without following a symbolic link. POSIX; plain functions, any thread.

#include <QByteArray>
#include <QString>

// Makes `path` a folder with its missing parents, each level made here with mode 0700, and gives the
// folder itself mode 0700 when it is this user's own (a link to a folder is left as it is). False
// when `path` is not a folder afterwards.
bool makePrivateFolder(const QString &path);
// Owner read and write only (0600), without following a link; false when that fails (errno says
// why, ENOENT for no such file).
bool restrictToOwner(const QByteArray &path);
// Makes the file `path` that does not exist, with mode 0600 from its first moment and following no
// link; true also when a regular file of that name exists (left as it is), false for anything else.
bool createPrivateFile(const QByteArray &path);
// The SQLite database `path` and its "-wal" and "-shm" files, those that exist, restricted to the
// owner; false when one that exists cannot be.
bool restrictDatabaseFiles(const QByteArray &path);
