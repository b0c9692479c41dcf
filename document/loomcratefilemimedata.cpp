/*
 * Defines the five patch-sharing drag formats and the mime data that serves them. The image and
 * thumbnail come from the constructor. The file, result and record arrive through deliver under
 * the mutex, and the delivered flag guarded by that mutex gates every read of them. Readers of
 * those formats, failure() and the destructor all block in waitForDelivery until the flag is set.
 */
#include "document/loomcratefilemimedata.h"

#include <QCoreApplication>
#include <QMutexLocker>

const QString kOnlinePresetFormat = QStringLiteral("application/x-zentrel-online-preset");
const QString kOnlineResultFormat = QStringLiteral("application/x-zentrel-online-result");
const QString kOnlineImageFormat = QStringLiteral("application/x-zentrel-online-image");
const QString kOnlineThumbnailFormat = QStringLiteral("application/x-zentrel-online-thumbnail");
const QString kOnlinePatchFormat = QStringLiteral("application/x-zentrel-online-patch");

namespace {

// How long one wait for the download lasts before the reader processes events again.
constexpr unsigned long kDeliveryPollMs = 5;

} // namespace

LoomcrateFileMimeData::LoomcrateFileMimeData(const QImage &image, const QPixmap &thumbnail)
    : m_image(image), m_thumbnail(thumbnail)
{
    loomcrate::registerLoomcrateMetaTypes();
}

LoomcrateFileMimeData::~LoomcrateFileMimeData()
{
    // The download task still points here until it has delivered.
    waitForDelivery();
}

bool LoomcrateFileMimeData::isOwnFormat(const QString &format) const
{
    return format == kOnlinePresetFormat || format == kOnlineResultFormat || format == kOnlineImageFormat ||
           format == kOnlineThumbnailFormat || format == kOnlinePatchFormat;
}

QStringList LoomcrateFileMimeData::formats() const
{
    QStringList list{kOnlinePresetFormat, kOnlineResultFormat, kOnlineImageFormat, kOnlineThumbnailFormat,
                     kOnlinePatchFormat};
    // Own formats come first so the drag offers them before anything set through setData.
    list << QMimeData::formats();
    return list;
}

bool LoomcrateFileMimeData::hasFormat(const QString &format) const
{
    return isOwnFormat(format) || QMimeData::hasFormat(format);
}

void LoomcrateFileMimeData::deliver(const QByteArray &data, const loomcrate::PatchExtended &patch,
                                    loomcrate::result_t result, const QString &failure)
{
    // Locked because deliver may run on a worker thread while the GUI thread reads; wakeAll cuts
    // short any reader's timed wait.
    QMutexLocker lock(&m_mutex);
    m_data = data;
    m_patch = patch;
    m_result = result;
    m_failure = failure;
    m_delivered = true;
    m_deliveredCondition.wakeAll();
}

bool LoomcrateFileMimeData::isDelivered() const
{
    QMutexLocker lock(&m_mutex);
    return m_delivered;
}

QString LoomcrateFileMimeData::failure() const
{
    waitForDelivery();
    QMutexLocker lock(&m_mutex);
    return m_failure;
}

void LoomcrateFileMimeData::waitForDelivery() const
{
    QMutexLocker lock(&m_mutex);
    // The lock is dropped around processEvents so deliver can take it meanwhile, and the flag is
    // checked again before waiting. Each wait lasts at most 5 ms, so events keep being processed
    // until delivery.
    while (!m_delivered) {
        // The task's own completion and anything the drop needs run meanwhile.
        lock.unlock();
        QCoreApplication::processEvents();
        lock.relock();
        if (!m_delivered)
            m_deliveredCondition.wait(&m_mutex, kDeliveryPollMs);
    }
}

QVariant LoomcrateFileMimeData::retrieveData(const QString &format, QVariant::Type type) const
{
    if (!hasFormat(format))
        return {};
    // Image and thumbnail are written only by the constructor, so they are returned at once,
    // without waiting or the lock.
    if (format == kOnlineImageFormat)
        return m_image;
    if (format == kOnlineThumbnailFormat)
        return m_thumbnail;
    if (format == kOnlinePresetFormat || format == kOnlineResultFormat || format == kOnlinePatchFormat) {
        waitForDelivery();
        QMutexLocker lock(&m_mutex);
        if (format == kOnlinePresetFormat)
            return m_data;
        if (format == kOnlineResultFormat)
            return QVariant::fromValue<loomcrate::result_t>(m_result);
        return QVariant::fromValue(m_patch);
    }
    return QMimeData::retrieveData(format, type);
}
