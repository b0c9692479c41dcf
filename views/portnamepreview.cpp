/*
 * Renders the port-name preview used by the port-name dialogs: an Input pipe record is built for a
 * port, its icon path is looked up, and composePipeIconSvg merges the label into that SVG. The SVG
 * is rasterised into an image at the view's device pixel ratio and placed in the scene as its only
 * item. fixPortNamePreviewSize sizes the view to the scaled 64 x 80 tile plus its frame and is
 * independent of the scene.
 */
#include "views/portnamepreview.h"

#include "views/pipeiconcache.h"

#include "uicommon/uiscale.h"

#include "pipecore/records_basic.h"
#include "pipes/pipetypenames.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QString effectiveLineEditText(const QLineEdit *box)
{
    if (!box)
        return {};
    const QString text = box->text();
    // Whitespace-only text is not empty, so it is chosen over the placeholder and then trims to an
    // empty string.
    return (text.isEmpty() ? box->placeholderText() : text).trimmed();
}

QString inputPipeIconPath(uint8_t port)
{
    pipe_t pipe{};
    // A zeroed record initialised as an Input on the given port, used only to look up its picture.
    input_init(&pipe, port);
    return pipeIconPath(pipe, false);
}

void showPortNamePreview(QGraphicsScene *scene, const QGraphicsView *view, double scale, uint8_t port,
                         const QString &label)
{
    const QString path = inputPipeIconPath(port);
    // Returns before clear(), so a missing scene or picture leaves the previous preview in place.
    if (!scene || path.isEmpty())
        return;

    scene->clear();
    QSvgRenderer renderer(composePipeIconSvg(path, label));
    if (!renderer.isValid())
        return;
    // Both sides by one factor, so the aspect ratio stays.
    const QSize logical = (QSizeF(renderer.defaultSize()) * scale).toSize();
    if (logical.isEmpty())
        return;

    const qreal ratio = view && view->viewport() ? view->viewport()->devicePixelRatioF() : 1.0;
    // Physical pixels: a 64 x 80 default size at scale 1.5 is 96 x 120 logical, and at ratio 2 the
    // image is 192 x 240.
    QImage image(logical * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter is scoped so it finishes with the image before the image is turned into a
        // pixmap.
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Setting the ratio makes the high-resolution pixmap display at its logical size.
    pixmap.setDevicePixelRatio(ratio);
    scene->addPixmap(pixmap);
}

void fixPortNamePreviewSize(QGraphicsView *view, double scale)
{
    if (!view)
        return;
    // frameWidth is counted twice, once for each side.
    const int frame = 2 * view->frameWidth();
    view->setFixedSize(scaleSize(QSize(64, 80), scale) + QSize(frame, frame));
}
