// The pictures and texts of listed patches: thumbnails cut from the scaled artwork, artwork that
// declares an outsized picture, and HTML fragments written back as plain text without loading
// anything they name.

#include "loomcrate/browser/htmltoplaintext.h"
#include "loomcrate/browser/loomcrateimages.h"
#include "loomcrate/browser/loomcratetexts.h"

#include "loomcrate/fakeloomcrate.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Fills the whole image blue, then paints the top-left quarter orange, so a scaled or cut copy
// shows which part of the source it came from. With odd sizes the quarter is width/2 by height/2
// rounded down, so 33 x 17 gets an orange 16 x 8 corner.
QImage quarters(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, QColor(220, 120, 30));
    return image;
}

uint32_t crc32Of(const QByteArray &bytes)
{
    // Standard CRC-32 as PNG chunks carry it, worked bit by bit. The register starts at all ones,
    // each byte is folded in low bit first against the reflected polynomial, and the result is
    // inverted at the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        // For each of the 8 bits, 0u - (crc & 1u) is all ones when the low bit is set and zero
        // otherwise. So the polynomial is XORed in only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the value most significant byte first, as PNG stores lengths, sizes and CRCs. For
// example, 320 becomes the bytes 00 00 01 40.
QByteArray bigEndian(uint32_t value)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((value >> shift) & 0xFF));
    return bytes;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    // Chunk layout: the length counts the data alone, then come the type and the data, then a CRC
    // taken over type and data but not over the length.
    return bigEndian(uint32_t(data.size())) + typed + bigEndian(crc32Of(typed));
}

// A PNG whose header declares width x height (1-bit grey) and whose image data is one row of up to
// 8 black pixels: a few dozen bytes.
QByteArray declaredPng(uint32_t width, uint32_t height)
{
    // After width and height come the bit depth of 1 and four zero bytes for colour type,
    // compression, filter and interlace.
    QByteArray header = bigEndian(width) + bigEndian(height);
    header.append(char(1)).append(char(0)).append(char(0)).append(char(0)).append(char(0));
    const QByteArray row = QByteArray::fromHex("789c6360000000020001"); // zlib of a filter byte and 8 pixels
    // The data chunk always holds the same single row, whatever the header declares. So the calls
    // below differ only in the size the file claims.
    return QByteArray::fromHex("89504e470d0a1a0a") + pngChunk("IHDR", header) + pngChunk("IDAT", row) +
           pngChunk("IEND", QByteArray());
}

} // namespace

TEST(LoomcrateThumbnail, IsTheCentredSquareOfTheImageScaledToASmallerSideOf160)
{
    // Each case gives the source size, the size it is scaled to so its smaller side is 160, and
    // the top-left of the 160 x 160 cut. 320 x 200 scales by 0.8 to 256 x 160, and (256 - 160) / 2
    // = 48 centres the cut. 33 x 17 scales by about 9.41 to 311 x 160, and (311 - 160) / 2 rounds
    // down to 75.
    const struct
    {
        QSize source;
        QSize scaled;
        QPoint cut;
    } cases[] = {
        {{320, 200}, {256, 160}, {48, 0}},
        {{200, 320}, {160, 256}, {0, 48}},
        {{160, 160}, {160, 160}, {0, 0}},
        {{33, 17}, {311, 160}, {75, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.source.width()).arg(c.source.height()).toStdString());
        const QImage image = quarters(c.source.width(), c.source.height());
        const QPixmap thumbnail = makeLoomcrateThumbnail(image);
        EXPECT_EQ(thumbnail.size(), QSize(160, 160));
        // At ratio 2 the 160 x 160 pixmap is shown as 80 x 80 logical pixels.
        EXPECT_EQ(thumbnail.devicePixelRatio(), 2.0);
        const QImage expected =
            image.scaled(c.scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).copy(QRect(c.cut, QSize(160, 160)));
        // Both sides are converted to RGB32, so only the pixels are compared and not the storage
        // format the thumbnail happens to use.
        EXPECT_EQ(thumbnail.toImage().convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));
    }
    // An empty image, or one with a zero side, yields a null pixmap instead of a thumbnail.
    EXPECT_TRUE(makeLoomcrateThumbnail(QImage()).isNull());
    EXPECT_TRUE(makeLoomcrateThumbnail(QImage(0, 10, QImage::Format_RGB32)).isNull());
}

TEST(LoomcrateThumbnail, AVeryLongPictureIsCutToItsMiddleBeforeItIsScaled)
{
    // Scaled whole, one row of 8192 pixels would become 160 x 1,310,720 pixels (800 MB): the
    // thumbnail is the middle of the strip, which is red (blue left of it, green right).
    QImage strip(8192, 1, QImage::Format_RGB32);
    for (int x = 0; x < 8192; ++x)
        strip.setPixel(x, 0, x < 4086 ? qRgb(0, 0, 255) : x < 4106 ? qRgb(255, 0, 0) : qRgb(0, 255, 0));
    const QPixmap thumbnail = makeLoomcrateThumbnail(strip);
    EXPECT_EQ(thumbnail.size(), QSize(160, 160));
    const QImage picture = thumbnail.toImage();
    for (int x : {0, 80, 159})
        EXPECT_EQ(QColor(picture.pixel(x, 80)), QColor(Qt::red)) << x;

    // A 1-pixel-wide column 8192 high goes the same way; only the size is checked.
    QImage column(1, 8192, QImage::Format_RGB32);
    column.fill(Qt::green);
    EXPECT_EQ(makeLoomcrateThumbnail(column).size(), QSize(160, 160));
}

TEST(LoomcrateArtwork, IsDecodedUnlessItIsNoPictureOrDeclaresAnOutsizedOne)
{
    // The fake service supplies a real 320 x 200 PNG, which must decode at full size.
    const std::string png = zttest::FakeLoomcrate::pngImage(320, 200);
    EXPECT_EQ(decodeLoomcrateArtwork(QByteArray::fromStdString(png)).size(), QSize(320, 200));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        quarters(40, 30).save(&buffer, "JPG");
    }
    EXPECT_EQ(decodeLoomcrateArtwork(jpeg).size(), QSize(40, 30));

    EXPECT_TRUE(decodeLoomcrateArtwork(QByteArray()).isNull());
    EXPECT_TRUE(decodeLoomcrateArtwork("not a picture").isNull());
    // Each a few dozen bytes.
    EXPECT_EQ(decodeLoomcrateArtwork(declaredPng(8, 1)).size(), QSize(8, 1)) << "the crafted file itself reads";
    EXPECT_TRUE(decodeLoomcrateArtwork(declaredPng(60000, 60000)).isNull());
    // Just past 8192 wide is refused even with a single row.
    EXPECT_TRUE(decodeLoomcrateArtwork(declaredPng(8193, 1)).isNull());
    // 8192 x 4097 = 33,562,624 pixels, just over 8192 x 4096 = 33,554,432.
    EXPECT_TRUE(decodeLoomcrateArtwork(declaredPng(8192, 4097)).isNull()) << "more pixels than allowed";
}

TEST(HtmlToPlainText, WritesTheFragmentsTextBack)
{
    const struct
    {
        const char *html;
        const char *text;
    } cases[] = {
        {"<p>Warm <b>pad</b></p>", "Warm pad"},
        {"Bass &amp; Split &lt;3&gt;", "Bass & Split <3>"},
        {"Caf\xc3\xa9  au   lait", "Caf\xc3\xa9 au lait"},
        {"plain", "plain"},
        {"", ""},
        {"<script>alert(1)</script>Shown", "Shown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(htmlToPlainText(c.html), c.text);
    }
}

TEST(HtmlToPlainText, ReadsNoFileAFragmentLinks)
{
    // A style sheet in the current folder that, once read, keeps the spaces of the text.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("keep.css")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // white-space: pre would keep the three spaces of "a   b". So the text shows whether the sheet
    // was read.
    file.write("p { white-space: pre }");
    file.close();
    // The link's href is relative and resolves against the current directory, so the directory is
    // switched to the sheet's folder and the old one is put back.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const std::string html = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"keep.css\"></head>"
                             "<body><p>a   b</p></body></html>";
    // Plain QTextDocumentFragment::fromHtml is the baseline that does read the linked sheet.
    const QString unguarded = QTextDocumentFragment::fromHtml(QString::fromStdString(html)).toPlainText();
    const std::string text = htmlToPlainText(html);
    // The working directory is restored before the checks, so later tests run from the old
    // directory whatever the outcome.
    QDir::setCurrent(previous);

    EXPECT_EQ(unguarded, QStringLiteral("a   b")) << "the fragment's own document reads the sheet";
    EXPECT_EQ(text, "a b");
}

TEST(LoomcrateTexts, NameTheServiceAndTheCode)
{
    EXPECT_EQ(loomcrateLoadingText('-'), QStringLiteral("Loading presets from Loomcrate -"));
    const QString html = loomcrateErrorHtml(-1);
    EXPECT_TRUE(html.contains(QStringLiteral("Loomcrate (code -1)</p>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<p>Please double-check whether the network is up.</p>")));
    // The error HTML carries a link whose href is "retry". Its plain-text form ends with "Click to
    // retry." instead.
    EXPECT_TRUE(html.contains(QStringLiteral("<a href=\"retry\">Retry?</a>")));
    EXPECT_EQ(loomcrateErrorPlainText(0),
              QStringLiteral("Nothing could be loaded from Loomcrate (code 0). Please double-check whether the network "
                             "is up. Click to retry."));
}
