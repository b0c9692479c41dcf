/*
 * Reads a user-chosen firmware file and checks its header, showing a critical box for an
 * unreadable file or a failed check.
 */
#include "app/firmwarefile.h"

#include "device/firmwareimage.h"
#include "uicommon/dialogs.h"
#include "uicommon/userfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <limits>

QString validateFirmwareBytes(const QByteArray &image)
{
    FirmwareImageHeader header;
    uint32_t headerSize = sizeof(FirmwareImageHeader);
    // Clamps the length to the uint32_t range before narrowing it for the checker.
    const uint32_t size = uint32_t(qMin<qint64>(image.size(), std::numeric_limits<uint32_t>::max()));
    return validateFirmwareFile(reinterpret_cast<const uint8_t *>(image.constData()), size, &header, &headerSize);
}

QByteArray readFirmwareFile(QWidget *parent, const QString &path)
{
    const QString title = QCoreApplication::translate("zentrel_editor", "Error");
    QFile file(path);
    QString reason;
    // An open failure shows the reason built by userFileOpenErrorText and gives no bytes.
    if (!openUserFile(file, &reason)) {
        showCritical(parent, title, userFileOpenErrorText(path, reason));
        return {};
    }
    const QByteArray image = file.readAll();
    const QString message = validateFirmwareBytes(image);
    // A non-empty message from the check is shown as is, and the bytes are discarded.
    if (!message.isEmpty()) {
        showCritical(parent, title, message);
        return {};
    }
    return image;
}
