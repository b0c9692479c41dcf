#pragma once

// Opening a file that the user chose (in a file dialog, or dropped on the window) for reading.
// Only a regular file, or a link to one, is opened: opening a named pipe blocks the GUI thread
// until another process writes to it, and a socket or a device is no preset, backup, firmware or
// tuning file. The kind is looked at before the path is opened, and again on the opened
// descriptor (opened without blocking), so that a path changed in between is refused all the
// same. A directory or a path that does not exist fails to open as it always did.
//
// Every reader of a user-chosen path (the window's preset, port-name, backup and firmware files,
// the document's row menu, the microtunings dialog) opens it with openUserFile and reports a
// failure with userFileOpenErrorText. GUI thread or any other; no state.

#include <QFile>
#include <QString>

// Why the path cannot be read as a file, found without opening it: "It is a named pipe, not a
// regular file." (likewise a socket, a character device or a block device); empty for a regular
// file, a directory, or a path that does not exist or cannot be looked at.
QString specialFileReason(const QString &path);

// Opens `file` (its name set, not open) for reading, with `extraMode` added (QIODevice::Text).
// False when the file is refused (*reason, which may be null, then holds the reason) or when the
// open fails for another reason (*reason empty). Opened through its descriptor, the file's
// fileName() reads empty while it is open: callers keep the path, or ask userFilePath.
bool openUserFile(QFile &file, QString *reason, QIODevice::OpenMode extraMode = QIODevice::NotOpen);

// The path of a file: its fileName(), or for one that openUserFile opened through its descriptor
// the path it was given (so a reader handed only the device still knows the file's name).
QString userFilePath(const QFileDevice &file);

// "File %1 couldn't be opened for reading!" with the path in native separators, or with a reason
// "File %1 couldn't be opened for reading:\n%2".
QString userFileOpenErrorText(const QString &path, const QString &reason);
