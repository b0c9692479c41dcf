/*
 * Draws a composed pipe icon from the renderer the icon cache keeps under the engine's number.
 * pixmap fits the picture into the asked size, renders it, lets the style alter it for the mode
 * and stores it in Qt's pixmap cache; actualSize reads that cache under the same key, and paint
 * draws through pixmap. The number arrives through addFile from the "<hex>.pie" name the cache
 * gave the icon.
 */
#include "views/pipeiconengine.h"

#include "views/pipeiconcache.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <algorithm>

namespace {

// The picture's own size fitted into `size`; empty when there is nothing to draw.
QSize drawnSize(const QSvgRenderer *renderer, const QSize &size)
{
    if (!renderer || !renderer->isValid())
        return {};
    // Example: the 64 x 80 picture asked for at 32 x 32 scales to 25 x 32, the width rounding
    // down.
    QSize fitted = renderer->defaultSize();
    if (!fitted.isNull())
        fitted.scale(size, Qt::KeepAspectRatio);
    return fitted.isEmpty() ? QSize() : fitted;
}

} // namespace

QString PipeIconEngine::pixmapKey(unsigned number, const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    // Example: number 26 at 32 x 32 in Normal mode and Off state gives "pie_1a_32x32_4", as Normal
    // is 0 and Off is 1.
    return QStringLiteral("pie_%1_%2x%3_%4")
        .arg(number, 0, 16)
        .arg(size.width())
        .arg(size.height())
        .arg(int(mode) + 4 * int(state));
}

void PipeIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state)
{
    QSize size = rect.size();
    // Asks for device pixels, so on a display with ratio 2 a 32 x 32 rect gets a 64 x 64 pixmap.
    if (const QPaintDevice *device = painter->device())
        size *= device->devicePixelRatioF();
    painter->drawPixmap(rect, pixmap(size, mode, state));
}

QSize PipeIconEngine::actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    // Answered without drawing: a size asked about is not always one that is shown.
    QPixmap cached;
    if (QPixmapCache::find(pixmapKey(m_number, size, mode, state), &cached))
        return cached.size();
    // Answers the fitted size, not the asked one; getting the renderer may compose and parse the
    // SVG, but nothing is rendered.
    return drawnSize(PipeIconCache::instance()->svgRenderer(m_number), size);
}

QPixmap PipeIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    const QString key = pixmapKey(m_number, size, mode, state);
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;

    QSvgRenderer *renderer = PipeIconCache::instance()->svgRenderer(m_number);
    const QSize fitted = drawnSize(renderer, size);
    if (fitted.isEmpty())
        return {};

    QImage image(fitted, QImage::Format_ARGB32_Premultiplied);
    // The transparent fill keeps the area outside the picture see-through.
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        // The painter ends with this scope, before the image is turned into a pixmap.
        renderer->render(&painter);
    }
    QPixmap drawn = QPixmap::fromImage(image);

    // The style greys the disabled mode (and tints the others as it likes).
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QStyleOption option(0);
        option.palette = QApplication::palette();
        const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, drawn, &option);
        if (!generated.isNull())
            drawn = generated;
    }
    if (!drawn.isNull())
        QPixmapCache::insert(key, drawn);
    return drawn;
}

void PipeIconEngine::addPixmap(const QPixmap &, QIcon::Mode, QIcon::State)
{
}

void PipeIconEngine::addFile(const QString &fileName, const QSize &, QIcon::Mode, QIcon::State)
{
    bool ok = false;
    // Drops the last four characters (".pie"), so "1a.pie" gives 26. A shorter name leaves nothing
    // to parse and keeps the number.
    const unsigned number = fileName.left(std::max(0, int(fileName.size()) - 4)).toUInt(&ok, 16);
    if (ok)
        m_number = number;
}

QString PipeIconEngine::key() const
{
    // Matches the plugin's key for the ".pie" suffix.
    return QStringLiteral("pie");
}

QIconEngine *PipeIconEngine::clone() const
{
    return new PipeIconEngine(m_number);
}

bool PipeIconEngine::read(QDataStream &)
{
    return false;
}

bool PipeIconEngine::write(QDataStream &) const
{
    return false;
}

void PipeIconEngine::virtual_hook(int id, void *data)
{
    if (id == QIconEngine::IsNullHook)
        *static_cast<bool *>(data) = m_number == 0;
    QIconEngine::virtual_hook(id, data);
}
