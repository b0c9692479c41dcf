/*
 * Hands out pipe icons and composes their SVG documents on demand. pipeIcon looks up the (picture
 * path, label) pair; a new SVG pair gets the next number and an icon file name "<hex>.pie", and
 * its picture and label wait in m_pending. When Qt first draws such an icon it asks this plugin
 * for a PipeIconEngine, which calls svgRenderer, then svgData composes the document with
 * composeOver and keeps it. Any other picture becomes a plain file icon without a label.
 */
#include "views/pipeiconcache.h"

#include "pipes/ipipenameprovider.h"
#include "pipes/pipetypenames.h"
#include "uicommon/textlayout.h"
#include "views/pipeiconengine.h"

#include <QBuffer>
#include <QHash>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgGenerator>
#include <QSvgRenderer>
#include <QTextOption>
#include <QtPlugin>

#include <cmath>

// The pipe pictures (Resources/pipeicons.qrc) sit in this static library; naming them here links
// them in. Outside any namespace, as the resource initialiser requires.
static void initPipeIconResources()
{
    // The static local runs the resource initialiser exactly once, however often the constructor
    // and composePipeIconSvg call this.
    static const bool done = [] {
        Q_INIT_RESOURCE(pipeicons);
        return true;
    }();
    (void)done;
}

namespace {

QObject *pluginInstance()
{
    // Qt asks this for the plugin object: the singleton, created here if static initialisation has
    // not yet done so.
    return PipeIconCache::instance();
}

// Qt's static-plugin metadata: the marker, then the binary JSON form of
// {"IID":"org.qt-project.Qt.QIconEngineFactoryInterface","MetaData":{"Keys":["pie"]}}.
const char *pluginMetaData()
{
    static const unsigned char data[] = {
        'Q', 'T', 'M', 'E', 'T', 'A', 'D', 'A', 'T', 'A', ' ', ' ',
        0x71, 0x62, 0x6a, 0x73, 0x01, 0x00, 0x00, 0x00, 0x94, 0x00, 0x00, 0x00,
        0x05, 0x00, 0x00, 0x00, 0x8c, 0x00, 0x00, 0x00, 0x1b, 0x03, 0x00, 0x00,
        0x03, 0x00, 0x49, 0x49, 0x44, 0x00, 0x00, 0x00, 0x2d, 0x00, 0x6f, 0x72,
        0x67, 0x2e, 0x71, 0x74, 0x2d, 0x70, 0x72, 0x6f, 0x6a, 0x65, 0x63, 0x74,
        0x2e, 0x51, 0x74, 0x2e, 0x51, 0x49, 0x63, 0x6f, 0x6e, 0x45, 0x6e, 0x67,
        0x69, 0x6e, 0x65, 0x46, 0x61, 0x63, 0x74, 0x6f, 0x72, 0x79, 0x49, 0x6e,
        0x74, 0x65, 0x72, 0x66, 0x61, 0x63, 0x65, 0x00, 0x15, 0x0b, 0x00, 0x00,
        0x08, 0x00, 0x4d, 0x65, 0x74, 0x61, 0x44, 0x61, 0x74, 0x61, 0x00, 0x00,
        0x34, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00,
        0x14, 0x03, 0x00, 0x00, 0x04, 0x00, 0x4b, 0x65, 0x79, 0x73, 0x00, 0x00,
        0x18, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
        0x03, 0x00, 0x70, 0x69, 0x65, 0x00, 0x00, 0x00, 0x8b, 0x01, 0x00, 0x00,
        0x0c, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x00,
    };
    return reinterpret_cast<const char *>(data);
}

// Declared ahead because svgData uses it before its definition at the end of the file.
QByteArray composeOver(QSvgRenderer &picture, const QString &label);

// The cache exists from static initialisation on, like a plugin Qt imports.
const PipeIconCache *const g_createdAtStart = PipeIconCache::instance();

} // namespace

PipeIconCache *PipeIconCache::instance()
{
    // A function-local static: built on the first call and destroyed at process exit.
    static PipeIconCache cache;
    return &cache;
}

PipeIconCache::PipeIconCache()
{
    // Starts with 8 buckets and rehashes as soon as the icons outnumber the buckets.
    m_icons.max_load_factor(1.0f);
    m_icons.rehash(8);
    initPipeIconResources();
    // From here on, QIcon::addFile finds this plugin for file names ending in ".pie".
    qRegisterStaticPluginFunction(QStaticPlugin{&pluginInstance, &pluginMetaData});
    setPipeIconCache(this);
}

PipeIconCache::~PipeIconCache()
{
    // Clears the installed cache only while it is still this one, so a cache installed later stays
    // in place.
    if (pipeIconCache() == this)
        setPipeIconCache(nullptr);
}

size_t PipeIconCache::KeyHash::operator()(const Key &key) const
{
    // Path and label are hashed apart and combined by XOR. A collision costs only a comparison,
    // since equality checks both fields.
    return qHash(key.path) ^ qHash(key.label);
}

QIcon PipeIconCache::pipeIcon(const pipe_t &pipe, bool generic, IPipeNameProvider *labelProvider)
{
    if (pipe_get_type(&pipe) == PIPE_TYPE_EMPTY)
        return {};

    const QString path = pipeIconPath(pipe, generic);
    IPipeNameProvider *provider = labelProvider ? labelProvider : m_defaultLabelProvider;
    // With no provider at all the label is empty, and that empty label is still part of the key.
    const QString label = provider ? provider->pipeShortName(pipe, generic) : QString();

    Key key{path.toUtf8(), label.toUtf8()};
    const auto found = m_icons.find(key);
    if (found != m_icons.end())
        return found->second;

    // Pre-increment from 0 makes the first number 1, so no icon gets the engine's null number 0.
    // Example: the 26th new icon is number 26, file name "1a.pie".
    const unsigned number = ++m_lastNumber;
    QIcon icon;
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseSensitive)) {
        // Composed when first drawn: most tiles of a long palette are not on screen at start-up.
        m_pending.emplace(number, Key{key.path, key.label});
        icon.addFile(QString::number(number, 16) + QLatin1String(".pie"), QSize(), QIcon::Normal, QIcon::Off);
    } else {
        // Any other picture is loaded as a plain file, without a label.
        icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    }
    // Every later request for the same path and label returns this same icon.
    m_icons.emplace(std::move(key), icon);
    return icon;
}

QByteArray PipeIconCache::svgData(unsigned number)
{
    const auto pending = m_pending.find(number);
    if (pending != m_pending.end()) {
        // operator[] creates an empty slot for a path seen for the first time. The picture is then
        // parsed once and shared by every tile that uses it.
        std::unique_ptr<QSvgRenderer> &picture = m_pictures[pending->second.path];
        if (!picture)
            picture = std::make_unique<QSvgRenderer>(QString::fromUtf8(pending->second.path));
        m_svgs[number] = composeOver(*picture, QString::fromUtf8(pending->second.label));
        // Once composed, the number leaves the pending list, so each SVG is composed only once.
        m_pending.erase(pending);
    }
    // An unknown number inserts and returns an empty array.
    return m_svgs[number];
}

QSvgRenderer *PipeIconCache::svgRenderer(unsigned number)
{
    const auto found = m_renderers.find(number);
    if (found != m_renderers.end())
        return found->second.get();
    const QByteArray svg = svgData(number);
    // An empty document stores no renderer, so the engine gets null and draws nothing.
    if (svg.isEmpty())
        return nullptr;
    return m_renderers.emplace(number, std::make_unique<QSvgRenderer>(svg)).first->second.get();
}

QIconEngine *PipeIconCache::create(const QString &)
{
    // The file name given here is not used; Qt's later addFile call sets the number.
    return new PipeIconEngine(0);
}

namespace {

// composePipeIconSvg over an already parsed picture.
QByteArray composeOver(QSvgRenderer &picture, const QString &label)
{
    QByteArray svg;
    QBuffer buffer(&svg);
    // If the buffer cannot open, the document stays empty and the icon draws nothing.
    if (buffer.open(QIODevice::WriteOnly)) {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        // Size and view box are both 64 x 80, so drawing coordinates are icon pixels. The picture
        // fills the whole area and the label is drawn over it.
        generator.setSize(QSize(64, 80));
        generator.setViewBox(QRect(0, 0, 64, 80));
        generator.setTitle(QString());
        generator.setDescription(QString());
        generator.setResolution(192);

        QPainter painter;
        painter.begin(&generator);
        picture.render(&painter, QRectF(0, 0, 64, 80));

        QBrush brush = painter.brush();
        brush.setStyle(Qt::SolidPattern);
        painter.setBrush(brush);
        // The application installs this typeface from its resources; without it Qt picks the
        // closest one it has.
        QFont font(QStringLiteral("CircularXX TT Book"));
        font.setWeight(25);
        font.setItalic(false);
        font.setStyleName(QStringLiteral("CircularXX TT Book"));
        font.setPixelSize(8);
        QPen pen = painter.pen();
        // Width 0 is Qt's cosmetic one-pixel pen.
        pen.setWidth(0);
        pen.setStyle(Qt::SolidLine);
        painter.setPen(pen);

        QTextOption option(Qt::AlignCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        const QFontMetricsF metrics(font, &generator);
        const qreal h = metrics.height();
        const qreal lineHeight = std::ceil(h + metrics.leading());
        // Breaks the label into lines at most 54 pixels wide, within two line heights, each height
        // rounded up to whole pixels including leading.
        const QString lines = layoutTextLines(label, font, option, metrics, 54, 2 * lineHeight);

        // Only the rectangle's size counts. moveCenter puts its centre at the origin, the
        // translation places it at x 32 (the middle of 64) and y 67, and the 1.075 scale enlarges
        // the text about that centre.
        QRectF textRect(5, 68 - h, 54, 2 * h);
        textRect.moveCenter(QPointF(0, 0));
        painter.setFont(font);
        // ManualWrap keeps the breaks layoutTextLines chose instead of wrapping again.
        option.setWrapMode(QTextOption::ManualWrap);
        painter.translate(32, 67);
        painter.scale(1.075, 1.075);
        painter.drawText(textRect, lines, option);
        painter.end();
    }

    // The generator states the size in millimetres at its resolution; the icon is 64 x 80 pixels.
    QString text = QString::fromUtf8(svg);
    // At 192 dots per inch, 64 pixels are 64 / 192 x 25.4 = 8.46667 mm and 80 pixels are 10.5833
    // mm, the exact text this replaces.
    text.replace(QLatin1String("width=\"8.46667mm\" height=\"10.5833mm\""),
                 QLatin1String("width=\"64px\" height=\"80px\""));
    return text.toUtf8();
}

} // namespace

QByteArray composePipeIconSvg(const QString &path, const QString &label)
{
    // Registers the resources first, then parses the picture anew on each call, with no caching.
    initPipeIconResources();
    QSvgRenderer picture(path);
    return composeOver(picture, label);
}
