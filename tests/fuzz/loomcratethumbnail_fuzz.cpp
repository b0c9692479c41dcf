// Artwork of listed patches as the page task reads it: whatever bytes the service sends, the
// picture read from them (QImage::fromData, with the artwork's size limits) either is none and
// gives no thumbnail, or gives a thumbnail of 160 x 160 pixels at device pixel ratio 2.
// Input: the artwork file's bytes (at most 256 KiB are used).

#include "loomcrate/browser/loomcrateimages.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Qt 5.15's offscreen platform never frees the screen it adds, and the application object lives
// until the process ends, so the font configuration it loaded is never released.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\nleak:libfontconfig.so\n";
}

namespace {

constexpr size_t kMaxInput = 256 * 1024;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Pixmaps need the application object; it lives as long as the process.
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > kMaxInput)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QImage image = decodeLoomcrateArtwork(bytes);
    check(image.isNull() || (image.width() <= kMaxArtworkSide && image.height() <= kMaxArtworkSide));
    const QPixmap thumbnail = makeLoomcrateThumbnail(image);
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        check(thumbnail.isNull());
        return 0;
    }
    check(thumbnail.width() == 160 && thumbnail.height() == 160);
    check(thumbnail.devicePixelRatio() == 2.0);
    return 0;
}
