/*
 * Decodes a listed patch's artwork within fixed size limits and cuts it into a square thumbnail.
 * The decoder checks the size the file declares before decoding and the size of the result after.
 * The thumbnail is taken from a smoothly scaled copy whose shorter side is 160 pixels.
 */
#include "loomcrate/browser/loomcrateimages.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kThumbnailSide = 160;
constexpr qreal kThumbnailPixelRatio = 2;
// The longest side a thumbnail's scaled copy may have, as a multiple of the thumbnail's.
constexpr int kMaxAspect = 25;

} // namespace

QImage decodeLoomcrateArtwork(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // Only the header is read here, so a declared size is refused before any pixels are allocated.
    // The product is taken in 64 bits; 8192 x 4096 passes both side tests but its 33,554,432
    // pixels exceed the 16,777,216 limit.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > kMaxArtworkSide || size.height() > kMaxArtworkSide ||
        qint64(size.width()) * size.height() > kMaxArtworkPixels)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    // A reader that told one size and made another is believed only within the limits.
    if (image.width() > kMaxArtworkSide || image.height() > kMaxArtworkSide)
        return {};
    return image;
}

QPixmap makeLoomcrateThumbnail(const QImage &source)
{
    if (source.isNull() || source.width() == 0 || source.height() == 0)
        return {};
    QImage image = source;
    const int shorter = std::min(image.width(), image.height());
    // Example: in a 5000 x 100 image, 5000 / 25 = 200 > 100, so the centred 2500 x 100 strip is
    // kept, starting at x = 1250.
    if (image.width() / kMaxAspect > shorter) {
        const int width = shorter * kMaxAspect;
        image = image.copy((image.width() - width) / 2, 0, width, image.height());
    } else if (image.height() / kMaxAspect > shorter) {
        const int height = shorter * kMaxAspect;
        image = image.copy(0, (image.height() - height) / 2, image.width(), height);
    }

    // The factor makes the shorter side exactly 160, enlarging small pictures too. For 300 x 200
    // the factor is 0.8, so the copy is 240 x 160 and the cut starts at left 120 - 80 = 40, top 0.
    const float factor = float(kThumbnailSide) / float(std::min(image.width(), image.height()));
    const int width = int(std::lround(image.width() * factor));
    const int height = int(std::lround(image.height() * factor));
    const QImage scaled = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int left = width / 2 - kThumbnailSide / 2;
    const int top = height / 2 - kThumbnailSide / 2;
    QPixmap thumbnail = QPixmap::fromImage(scaled.copy(left, top, kThumbnailSide, kThumbnailSide));
    // With ratio 2 the 160-pixel square paints as 80 device-independent pixels, the delegate's
    // thumbnail side at scale 1.
    thumbnail.setDevicePixelRatio(kThumbnailPixelRatio);
    return thumbnail;
}
