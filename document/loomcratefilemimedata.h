#pragma once

// The drag data of a preset dragged out of the patch browser. The drag starts before the patch's
// file has arrived: the browser's download task delivers the file, the full record and the result
// code later (from a worker thread), and a reader of those three formats waits for them, processing
// the GUI thread's events meanwhile. The image and the thumbnail are known at once.
//
// The document accepts a drop of the online-preset format only from an object of this class: a
// drag from another process arrives as Qt's own mime data and is refused (see PipelineModel's drop
// handling). Lives in the document library, below the patch-sharing library that creates it.
// Reading happens on the GUI thread; deliver may come from any thread.

#include "document/loomcraterecords.h"

#include <QByteArray>
#include <QImage>
#include <QMimeData>
#include <QMutex>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWaitCondition>

// The formats of a dragged patch-sharing preset, in the order the drag offers them.
extern const QString kOnlinePresetFormat;    // QByteArray: the preset file's bytes
extern const QString kOnlineResultFormat;    // loomcrate::result_t of the download (negative: failure)
extern const QString kOnlineImageFormat;     // QImage: the patch's artwork
extern const QString kOnlineThumbnailFormat; // QPixmap: its thumbnail
extern const QString kOnlinePatchFormat;     // loomcrate::PatchExtended: the patch's full record

class LoomcrateFileMimeData : public QMimeData
{
    Q_OBJECT

public:
    LoomcrateFileMimeData(const QImage &image, const QPixmap &thumbnail);
    // Processes events until the data has been delivered (the download task always delivers).
    ~LoomcrateFileMimeData() override;

    // The five formats above, then the base class's.
    QStringList formats() const override;
    bool hasFormat(const QString &format) const override;

    // Stores the downloaded file, the full record, the result and, for a failure, why it failed (a
    // sentence for the user, empty when unknown), and wakes every reader.
    void deliver(const QByteArray &data, const loomcrate::PatchExtended &patch, loomcrate::result_t result,
                 const QString &failure = QString());
    bool isDelivered() const;
    // Why the download failed, once delivered (waits like the formats do).
    QString failure() const;

    // retrieveData for the document's drop handling: the value of one of the five formats (the
    // preset, result and patch formats once delivered), the base class's answer for another.
    QVariant value(const QString &format) const { return retrieveData(format, QVariant::Invalid); }

protected:
    QVariant retrieveData(const QString &format, QVariant::Type type) const override;

private:
    bool isOwnFormat(const QString &format) const;
    void waitForDelivery() const;

    mutable QMutex m_mutex;
    mutable QWaitCondition m_deliveredCondition;
    QByteArray m_data;
    loomcrate::result_t m_result = -1;
    QString m_failure;
    loomcrate::PatchExtended m_patch;
    QImage m_image;
    QPixmap m_thumbnail;
    bool m_delivered = false;
};
