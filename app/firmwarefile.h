#pragma once

// Reading a firmware image file (".vfw") chosen by the user: the bytes of a readable file whose
// header passes validateFirmwareFile (device/firmwareimage.h), or, after a critical box saying
// why, nothing. GUI thread (the box goes through the dialog seam).

#include <QByteArray>
#include <QString>

class QWidget;

// The largest firmware image the automatic update downloads: many times the hub's flash.
inline constexpr qint64 kMaxFirmwareDownloadBytes = 16 * 1024 * 1024;

// The file's bytes, empty when it could not be read or is not a firmware image for this hub and
// editor.
QByteArray readFirmwareFile(QWidget *parent, const QString &path);
// The check of an image in memory: empty when it may be flashed, else the message.
QString validateFirmwareBytes(const QByteArray &image);
