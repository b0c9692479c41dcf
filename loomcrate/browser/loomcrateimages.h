#pragma once

// The pictures of a listed patch: its artwork decoded from the bytes the service sent, and the
// square thumbnail the result list shows. Both run in the page task on a pool thread, where the
// platform draws pixmaps too (the editor's platforms do); any thread.

#include <QByteArray>
#include <QImage>
#include <QPixmap>

// Artwork larger than this is not decoded: a file of a few kilobytes may declare a picture of
// gigabytes.
inline constexpr int kMaxArtworkSide = 8192;
inline constexpr qint64 kMaxArtworkPixels = 16 * 1024 * 1024;

// The image in `bytes` (any format Qt reads, as QImage::fromData), or a null image when it cannot
// be read, declares no size, or declares one beyond the limits above.
QImage decodeLoomcrateArtwork(const QByteArray &bytes);

// 160 x 160 pixels of the image with device pixel ratio 2 (80 x 80 device-independent): the image
// scaled smoothly so that its smaller side is 160 and the centred square cut out. A null or empty
// image gives a null pixmap. A picture more than 25 times as long as it is wide is first cut to its
// centred part of that shape, so that the scaled copy stays small.
QPixmap makeLoomcrateThumbnail(const QImage &image);
