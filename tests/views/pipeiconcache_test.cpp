/*
 * Tests of the pipe icon cache, its icon engine and the SVG pictures both draw from. pipeIcon()
 * turns a pipe record and a label provider into a QIcon whose engine carries only a number. The
 * cache keeps one composed SVG document per distinct picture-and-label pair under that number, and
 * the engine renders pixmaps from it on demand into QPixmapCache under pixmapKey(). Every test
 * shares the one process-wide cache, so each gives Labels its own prefix to get labels no other
 * test produced, and reads lastNumber() to see whether a new icon was made. The last two tests
 * check the SVG resources against the type tables and the 64 x 80 frame.
 */
#include "views/pipeiconcache.h"
#include "views/pipeiconengine.h"

#include "pipecore/records_basic.h"
#include "pipes/ipipenameprovider.h"
#include "pipes/pipetypenames.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPixmapCache>
#include <QPluginLoader>
#include <QSet>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Labels by type, and for Input and Output pipes by port; generic labels name the port kind.
class Labels : public IPipeNameProvider
{
public:
    // Always reports LABEL_NONE through source when one is given and returns an empty string; the
    // icon tests rely only on pipeShortName.
    QString portLabel(int *source, int, uint8_t, int) const override
    {
        if (source)
            *source = LABEL_NONE;
        return {};
    }
    QString pipeShortName(const pipe_t &pipe, bool forDevice) const override
    {
        // The override is const, hence the mutable counter; tests read it to see whether the cache
        // asked for a label at all, for example zero times for an empty type.
        ++calls;
        const uint8_t type = pipe_get_type(&pipe);
        // For port pipes a device-facing label names only the direction; otherwise the label is
        // the prefix plus the port, so prefix "PORT " and port 3 give "PORT 3".
        if (type == PIPE_TYPE_INPUT || type == PIPE_TYPE_OUTPUT) {
            if (forDevice)
                return type == PIPE_TYPE_INPUT ? QStringLiteral("FROM MIDI") : QStringLiteral("TO MIDI");
            return prefix + QString::number(io_get_port(&pipe));
        }
        // Other types get their upper-cased type name, which no prefix changes, so these labels
        // can be shared across tests.
        return pipeTypeName(pipe).toUpper();
    }

    // Each test sets its own prefix so that its Input and Output labels are new to the shared
    // cache and get fresh numbers.
    QString prefix = QStringLiteral("PORT ");
    mutable int calls = 0;
};

// A zeroed record with only the type set.
pipe_t recordOf(uint8_t type)
{
    pipe_t pipe{};
    pipe_set_type(&pipe, type);
    return pipe;
}

// A zeroed record made an Input on the given port by input_init.
pipe_t inputOn(port_t port)
{
    pipe_t pipe{};
    input_init(&pipe, port);
    return pipe;
}

// Converted to premultiplied ARGB32 so that it compares equal to reference images painted in that
// same format.
QImage imageOf(const QIcon &icon, const QSize &size, QIcon::Mode mode = QIcon::Normal, QIcon::State state = QIcon::Off)
{
    return icon.pixmap(size, mode, state).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Whether any pixel of the rectangle is drawn (not fully transparent).
bool anyDrawn(const QImage &image, const QRect &rect)
{
    // QRect's right() and bottom() are the last pixels inside, hence the inclusive bounds.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

TEST(PipeIconCache, InstalledAsThePipesIconCache)
{
    // The free functions go through the singleton: the icon they return has the same cache key as
    // the one the cache returns directly.
    EXPECT_EQ(pipeIconCache(), PipeIconCache::instance());
    Labels labels;
    const pipe_t transpose = recordOf(PIPE_TYPE_TRANSPOSE);
    EXPECT_EQ(pipeIcon(transpose, false, &labels).cacheKey(),
              PipeIconCache::instance()->pipeIcon(transpose, false, &labels).cacheKey());
}

TEST(PipeIconCache, RegisteredAsStaticIconEnginePlugin)
{
    int found = 0;
    // Exactly one static icon engine factory with the single key "pie", the suffix that makes
    // QIcon pick this engine, must exist, and its instance must be the cache itself.
    for (const QStaticPlugin &plugin : QPluginLoader::staticPlugins()) {
        const QJsonObject meta = plugin.metaData();
        if (meta.value(QStringLiteral("IID")).toString() != QStringLiteral("org.qt-project.Qt.QIconEngineFactoryInterface"))
            continue;
        const QJsonArray keys = meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
        if (keys != QJsonArray{QStringLiteral("pie")})
            continue;
        ++found;
        EXPECT_EQ(plugin.instance(), static_cast<QObject *>(PipeIconCache::instance()));
    }
    EXPECT_EQ(found, 1);
}

TEST(PipeIconCache, EmptyTypeGivesANullIcon)
{
    Labels labels;
    const unsigned before = PipeIconCache::instance()->lastNumber();
    // An all-zero record has type 0. For either generic flag it gives a null icon, takes no number
    // and never asks the provider.
    EXPECT_TRUE(PipeIconCache::instance()->pipeIcon(pipe_t{}, false, &labels).isNull());
    EXPECT_TRUE(PipeIconCache::instance()->pipeIcon(pipe_t{}, true, &labels).isNull());
    EXPECT_EQ(PipeIconCache::instance()->lastNumber(), before);
    EXPECT_EQ(labels.calls, 0);
}

TEST(PipeIconCache, OneIconPerPictureAndLabel)
{
    PipeIconCache *cache = PipeIconCache::instance();
    Labels labels;
    labels.prefix = QStringLiteral("ONE PER PAIR ");

    const QIcon first = cache->pipeIcon(inputOn(0), false, &labels);
    const unsigned number = cache->lastNumber();
    ASSERT_FALSE(first.isNull());

    // Another Input on the same port: same picture, same label, the same icon.
    pipe_t again = inputOn(0);
    // This byte changes neither the picture nor the label here, so the lookup must find the
    // existing icon without taking a new number.
    again.bytes[11] = 7;
    EXPECT_EQ(cache->pipeIcon(again, false, &labels).cacheKey(), first.cacheKey());
    EXPECT_EQ(cache->lastNumber(), number);

    // Another DIN port: the same picture with another label is a new icon.
    const QIcon second = cache->pipeIcon(inputOn(1), false, &labels);
    EXPECT_NE(second.cacheKey(), first.cacheKey());
    // A new picture-and-label pair takes exactly the next number.
    EXPECT_EQ(cache->lastNumber(), number + 1);

    // The same label under another provider still shares the icon.
    Labels sameLabels;
    sameLabels.prefix = labels.prefix;
    // Icons are keyed on the label text, not on which provider produced it.
    EXPECT_EQ(cache->pipeIcon(inputOn(1), false, &sameLabels).cacheKey(), second.cacheKey());
    EXPECT_EQ(cache->lastNumber(), number + 1);

    // Each number keeps its SVG.
    EXPECT_FALSE(cache->svgData(number).isEmpty());
    EXPECT_FALSE(cache->svgData(number + 1).isEmpty());
    // Each number keeps its own document, and different labels give different documents.
    EXPECT_NE(cache->svgData(number), cache->svgData(number + 1));
}

TEST(PipeIconCache, GenericFlagReachesPictureAndLabel)
{
    PipeIconCache *cache = PipeIconCache::instance();
    Labels labels;
    labels.prefix = QStringLiteral("GENERIC TEST ");
    const QIcon specific = cache->pipeIcon(inputOn(2), false, &labels);
    const QIcon generic = cache->pipeIcon(inputOn(2), true, &labels);
    // With the generic flag set Labels answers "FROM MIDI" instead of the prefixed port, so the
    // two icons must differ.
    EXPECT_NE(specific.cacheKey(), generic.cacheKey());
}

TEST(PipeIconCache, DefaultProviderLabelsWhenNoneIsGiven)
{
    PipeIconCache *cache = PipeIconCache::instance();
    Labels labels;
    labels.prefix = QStringLiteral("DEFAULT ");
    const pipe_t output = [] {
        pipe_t p{};
        output_init(&p, 5);
        return p;
    }();

    // Without either provider the picture has no label.
    ASSERT_EQ(cache->defaultLabelProvider(), nullptr);
    const QIcon unlabelled = cache->pipeIcon(output, false, nullptr);
    EXPECT_FALSE(unlabelled.isNull());

    cache->setDefaultLabelProvider(&labels);
    const QIcon labelled = cache->pipeIcon(output, false, nullptr);
    // The default provider was asked exactly once. The explicit lookup on the next line asks again
    // but gets the same text, so it finds the same icon.
    EXPECT_EQ(labels.calls, 1);
    EXPECT_EQ(labelled.cacheKey(), cache->pipeIcon(output, false, &labels).cacheKey());
    EXPECT_NE(labelled.cacheKey(), unlabelled.cacheKey());
    // Restored because the cache outlives this test.
    cache->setDefaultLabelProvider(nullptr);
}

TEST(PipeIconCache, RendersAtSeveralSizesAndModes)
{
    Labels labels;
    const QIcon icon = PipeIconCache::instance()->pipeIcon(recordOf(PIPE_TYPE_ARPEGGIATOR), false, &labels);
    ASSERT_FALSE(icon.isNull());

    struct Case
    {
        QSize asked;
        QSize drawn;
    };
    // The drawn size keeps the 64:80 ratio and fits inside the asked size. For 64 x 64 the height
    // limits: 64 x 64 / 80 = 51.2, so 51 x 64. For 100 x 40 the height limits again: 40 x 64 / 80
    // = 32, so 32 x 40.
    const Case cases[] = {
        {{16, 20}, {16, 20}}, {{32, 40}, {32, 40}}, {{64, 80}, {64, 80}}, {{128, 160}, {128, 160}},
        {{64, 64}, {51, 64}}, {{100, 40}, {32, 40}},
    };
    for (const Case &c : cases) {
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
            for (QIcon::State state : {QIcon::On, QIcon::Off}) {
                SCOPED_TRACE(QStringLiteral("%1x%2 mode %3 state %4")
                                 .arg(c.asked.width()).arg(c.asked.height()).arg(mode).arg(state).toStdString());
                const QPixmap pixmap = icon.pixmap(c.asked, mode, state);
                ASSERT_FALSE(pixmap.isNull());
                EXPECT_EQ(pixmap.size(), c.drawn);
                EXPECT_EQ(icon.actualSize(c.asked, mode, state), c.drawn);
                QPixmap cached;
                // Each rendered pixmap is stored under the key built from the icon's number and
                // the asked size, not the drawn one, plus mode and state.
                EXPECT_TRUE(QPixmapCache::find(PipeIconEngine::pixmapKey(PipeIconCache::instance()->lastNumber(),
                                                                         c.asked, mode, state),
                                               &cached));
            }
        }
    }

    // The picture fills the top, the label the bottom; the disabled mode is drawn differently.
    const QImage normal = imageOf(icon, {64, 80});
    // At 64 x 80 the picture fills the middle of the top and the label fills the strip from row 58
    // down.
    EXPECT_TRUE(anyDrawn(normal, QRect(20, 10, 24, 30)));
    EXPECT_TRUE(anyDrawn(normal, QRect(0, 58, 64, 22)));
    EXPECT_NE(imageOf(icon, {64, 80}, QIcon::Disabled), normal);

    // Painting goes through the same pixmaps.
    QImage painted(64, 80, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter painter(&painted);
        icon.paint(&painter, QRect(0, 0, 64, 80));
    }
    // paint() must produce exactly the pixels pixmap() gives at the same size.
    EXPECT_EQ(painted, normal);
}

TEST(PipeIconCache, ComposedWhenFirstDrawnAsIfComposedAtOnce)
{
    // Two labels on one picture (which the cache parses once): each icon's SVG and pixels are
    // those of the document composed directly from picture and label.
    Labels labels;
    labels.prefix = QStringLiteral("DEFERRED ");
    PipeIconCache *cache = PipeIconCache::instance();
    for (port_t port : {port_t(3), port_t(4)}) {
        SCOPED_TRACE(int(port));
        const pipe_t pipe = inputOn(port);
        const QIcon icon = cache->pipeIcon(pipe, false, &labels);
        const unsigned number = cache->lastNumber();
        const QString label = labels.prefix + QString::number(io_get_port(&pipe));

        // Measuring draws nothing.
        EXPECT_EQ(icon.actualSize(QSize(32, 40)), QSize(32, 40));
        EXPECT_EQ(icon.actualSize(QSize(64, 64)), QSize(51, 64));
        QPixmap cached;
        EXPECT_FALSE(QPixmapCache::find(PipeIconEngine::pixmapKey(number, {32, 40}, QIcon::Normal, QIcon::Off), &cached));

        // The kept document must equal, byte for byte, the one composed directly from the picture
        // path and the label.
        const QByteArray direct = composePipeIconSvg(pipeIconPath(pipe, false), label);
        EXPECT_EQ(cache->svgData(number), direct);
        ASSERT_NE(cache->svgRenderer(number), nullptr);
        // The renderer is kept per number: repeated calls return the same object.
        EXPECT_EQ(cache->svgRenderer(number), cache->svgRenderer(number));

        QImage expected(64, 80, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        {
            QPainter painter(&expected);
            QSvgRenderer renderer(direct);
            renderer.render(&painter);
        }
        EXPECT_EQ(imageOf(icon, {64, 80}), expected);
        // Drawn again at another size, from the kept document.
        EXPECT_EQ(imageOf(icon, {32, 40}).size(), QSize(32, 40));
    }
    // A number never handed out has no renderer.
    EXPECT_EQ(cache->svgRenderer(0xfffff1), nullptr);
}

TEST(PipeIconCache, LabelTooLongIsCutAndThePictureKeepsItsSize)
{
    const QString path = QStringLiteral(":/zentrel_editor/Resources/filter.svg");
    QSvgRenderer plain(composePipeIconSvg(path, QString()));
    // This label is longer than two lines of 54 pixels can hold.
    QSvgRenderer labelled(composePipeIconSvg(path, QStringLiteral("A LABEL FAR TOO LONG FOR TWO LINES OF FIFTY FOUR PIXELS EACH")));
    ASSERT_TRUE(plain.isValid());
    ASSERT_TRUE(labelled.isValid());

    auto render = [](QSvgRenderer &renderer) {
        QImage image(64, 80, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    };
    const QImage a = render(plain);
    const QImage b = render(labelled);
    // The top 54 rows are identical, so a long label neither shrinks nor moves the picture.
    EXPECT_EQ(a.copy(0, 0, 64, 54), b.copy(0, 0, 64, 54));
    // Without a label nothing is drawn below row 57; with one, something is.
    EXPECT_FALSE(anyDrawn(a, QRect(0, 57, 64, 23)));
    EXPECT_TRUE(anyDrawn(b, QRect(0, 57, 64, 23)));
    // Nothing of the label runs outside the icon's sides.
    EXPECT_FALSE(anyDrawn(b, QRect(0, 57, 2, 23)));
    EXPECT_FALSE(anyDrawn(b, QRect(62, 57, 2, 23)));
}

TEST(PipeIconCache, ComposedSvgStatesItsSizeInPixels)
{
    const QByteArray svg = composePipeIconSvg(QStringLiteral(":/zentrel_editor/Resources/clock.svg"), QStringLiteral("CLOCK"));
    // The size must be stated in pixels with a matching viewBox, which gives the renderer a
    // default size of 64 x 80.
    EXPECT_TRUE(svg.contains("width=\"64px\" height=\"80px\""));
    EXPECT_FALSE(svg.contains("mm\""));
    EXPECT_TRUE(svg.contains("viewBox=\"0 0 64 80\""));
    EXPECT_TRUE(svg.contains("CLOCK"));
    QSvgRenderer renderer(svg);
    ASSERT_TRUE(renderer.isValid());
    EXPECT_EQ(renderer.defaultSize(), QSize(64, 80));

    // A picture that cannot be read still gives a document with the label.
    QSvgRenderer missing(composePipeIconSvg(QStringLiteral(":/no/such.svg"), QStringLiteral("X")));
    EXPECT_TRUE(missing.isValid());
}

TEST(PipeIconEngine, NumberFromTheFileName)
{
    struct Case
    {
        const char *file;
        unsigned number;
    };
    // The base name is read as hexadecimal: "a" is 10, "10" is 16, "ff" is 255. A name that is not
    // hex, or is empty, gives 0, and a number of 0 makes the engine null.
    const Case cases[] = {
        {"1.pie", 1}, {"a.pie", 10}, {"ff.pie", 255}, {"10.pie", 16}, {"zz.pie", 0}, {".pie", 0}, {"pie", 0}, {"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        PipeIconEngine engine;
        engine.addFile(QString::fromLatin1(c.file), QSize(), QIcon::Normal, QIcon::Off);
        EXPECT_EQ(engine.number(), c.number);
        EXPECT_EQ(engine.isNull(), c.number == 0);
    }

    PipeIconEngine engine(12);
    EXPECT_EQ(engine.key(), QStringLiteral("pie"));
    std::unique_ptr<QIconEngine> copy(engine.clone());
    EXPECT_EQ(static_cast<PipeIconEngine *>(copy.get())->number(), 12u);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Neither writing nor reading succeeds, so these icons cannot be streamed.
    EXPECT_FALSE(engine.write(out));
    QDataStream in(&bytes, QIODevice::ReadOnly);
    EXPECT_FALSE(engine.read(in));
    // addPixmap leaves the number unchanged.
    engine.addPixmap(QPixmap(4, 4), QIcon::Normal, QIcon::Off);
    EXPECT_EQ(engine.number(), 12u);
    // The number appears in hex in the key ("a" for 10, "ff" for 255), followed by the asked size
    // and a last field combining mode and state.
    EXPECT_EQ(PipeIconEngine::pixmapKey(10, {64, 80}, QIcon::Normal, QIcon::Off), QStringLiteral("pie_a_64x80_4"));
    EXPECT_EQ(PipeIconEngine::pixmapKey(255, {16, 20}, QIcon::Selected, QIcon::On), QStringLiteral("pie_ff_16x20_3"));
}

TEST(PipeIconEngine, QtAsksThePluginForPieFiles)
{
    // A name that is no hexadecimal number leaves the engine at 0: the icon reports itself null.
    EXPECT_TRUE(QIcon(QStringLiteral("zz.pie")).isNull());
    // A number the cache never handed out has no SVG: a null pixmap, nothing drawn.
    const QIcon unknown(QStringLiteral("fffff0.pie"));
    EXPECT_FALSE(unknown.isNull());
    // A nonzero number the cache never issued gives a non-null icon, but it has no document: a
    // null pixmap and an invalid size.
    EXPECT_TRUE(unknown.pixmap(64, 80).isNull());
    EXPECT_FALSE(unknown.actualSize(QSize(64, 80)).isValid());
    EXPECT_TRUE(PipeIconCache::instance()->svgData(0xfffff0).isEmpty());
}

TEST(PipeIconPictures, EveryPictureOfTheTypeTablesIsDrawn)
{
    QSet<QString> used;
    // Types 1 to 63 are each tried with every fill byte and both hybrid flags (63 x 256 x 2
    // lookups), collecting every picture path the type tables can yield.
    for (int type = 1; type < 64; ++type) {
        for (int fill = 0; fill < 256; ++fill) {
            pipe_t pipe;
            std::memset(pipe.bytes, fill, sizeof pipe.bytes);
            pipe_set_type(&pipe, uint8_t(type));
            for (bool hybrid : {false, true})
                used.insert(pipeIconPath(pipe, hybrid));
        }
    }
    // Every other picture there: the pipeline view's cell badges and the lists' arrow.
    const QStringList others = {QStringLiteral("arrow.svg"), QStringLiteral("bypassed.svg"),
                                QStringLiteral("mapped.svg"), QStringLiteral("related.svg"), QStringLiteral("used.svg")};
    QSet<QString> present;
    const QDir resources(QStringLiteral(":/zentrel_editor/Resources"));
    for (const QString &name : resources.entryList({QStringLiteral("*.svg")}, QDir::Files)) {
        if (!others.contains(name))
            present.insert(resources.filePath(name));
    }
    // Set equality: every picture resource other than the badges and the arrow is reachable, and
    // every reachable path exists.
    EXPECT_EQ(used, present);

    for (const QString &path : present) {
        SCOPED_TRACE(path.toStdString());
        QSvgRenderer renderer(path);
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 64, 80));
        // The picture leaves the label's strip free.
        QImage image(64, 80, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        // Each picture draws in its centre and leaves the bottom 24 rows free for the label.
        EXPECT_TRUE(anyDrawn(image, QRect(16, 10, 32, 30)));
        EXPECT_FALSE(anyDrawn(image, QRect(0, 56, 64, 24)));
    }
}

TEST(PipeIconPictures, TheCellBadgesOverlayThePictureFrame)
{
    // Each badge is drawn in the pictures' own 64 x 80 frame and painted over a whole cell, so its
    // place in the frame is its place on the picture.
    struct Case
    {
        const char *name;
        QRect inside;  // where the badge draws
        QRect outside; // where it leaves the picture alone
    };
    // Mapped and used occupy the same top-right corner, which is why the delegate shifts one of
    // them when both show.
    const Case cases[] = {
        {"bypassed", QRect(4, 24, 56, 6), QRect(16, 40, 32, 12)},
        {"mapped", QRect(48, 5, 10, 10), QRect(8, 30, 40, 20)},
        {"used", QRect(48, 5, 10, 10), QRect(8, 30, 40, 20)},
        {"related", QRect(3, 20, 3, 10), QRect(16, 10, 32, 30)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QSvgRenderer renderer(QStringLiteral(":/zentrel_editor/Resources/%1.svg").arg(QLatin1String(c.name)));
        ASSERT_TRUE(renderer.isValid());
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 64, 80));
        QImage image(64, 80, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        EXPECT_TRUE(anyDrawn(image, c.inside));
        EXPECT_FALSE(anyDrawn(image, c.outside));
    }
}

} // namespace
