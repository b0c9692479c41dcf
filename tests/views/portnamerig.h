#pragma once

// Shared by the port-name dialog tests: documents with names behind the providers the window uses,
// the display scale, the preview's picture and a few widget read-outs.

#include "views/pipeiconcache.h"

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "document/pipenameprovider.h"

#include "uicommon/uiscale.h"

#include "pipecore/records_basic.h"
#include "pipes/pipetypenames.h"

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>
#include <QTextDocument>
#include <QUndoStack>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace portnamerig {

// A document without a hub holding the given names, and the window's provider over it (a DummySync
// is never in sync, so default names come from the document's set 1).
struct NamedDocument
{
    NamedDocument(const PortNameSet &preset, const PortNameSet &defaults)
        : document(nullptr, &stack, uint16_t(256), uint16_t(512), preset.data(), defaults.data(), &sync, nullptr)
        , provider(&sync, &document)
    {
    }

    QUndoStack stack;
    DummySync sync;
    PipelineModel document;
    SyncedPipeNameProvider provider;
};

// Sets the UI scale so that effectiveDpi of any widget is `scale` (1.0 as a 96 DPI screen at 100 %
// shows, 1.5 as a 144 DPI one does); puts the start-up scale back at the end.
class ScopedScale
{
public:
    explicit ScopedScale(double scale)
    {
        QWidget probe;
        setUiScaleFactor(scale / widgetLogicalDpi(&probe));
    }
    ~ScopedScale() { setUiScaleFactor(1.0 / 96.0); }
};

inline void activate(QWidget &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
}

// Qt keeps the modifiers of the last synthetic mouse or key event as the application's keyboard
// state; a click without modifiers puts it back to none, so no test sees Ctrl held by an earlier one.
inline void releaseModifiers()
{
    QWidget target;
    QTest::mouseClick(&target, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(QGuiApplication::keyboardModifiers(), Qt::NoModifier);
}

inline QColor baseColour(const QWidget *widget)
{
    return widget->palette().color(QPalette::Active, QPalette::Base);
}

// What a tool tip shows: Qt reads it as rich text when it looks like markup.
inline QString shownToolTip(const QWidget *widget)
{
    const QString tip = widget->toolTip();
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The one picture in the dialog's preview scene.
struct Preview
{
    QImage image;
    QSize pixmapSize;
    qreal ratio = 0;
    int items = 0;
};

inline Preview previewOf(const QWidget &dialog)
{
    Preview preview;
    auto *view = dialog.findChild<QGraphicsView *>(QStringLiteral("preview"));
    if (!view || !view->scene())
        return preview;
    const QList<QGraphicsItem *> items = view->scene()->items();
    preview.items = items.size();
    for (QGraphicsItem *item : items) {
        if (auto *pixmapItem = qgraphicsitem_cast<QGraphicsPixmapItem *>(item)) {
            preview.pixmapSize = pixmapItem->pixmap().size();
            preview.ratio = pixmapItem->pixmap().devicePixelRatio();
            preview.image = pixmapItem->pixmap().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
    }
    return preview;
}

// The Input picture of `port` with `label`, drawn at 64 x 80 times `scale`.
inline QImage expectedPreview(uint8_t port, const QString &label, double scale)
{
    pipe_t input{};
    input_init(&input, port);
    QSvgRenderer renderer(composePipeIconSvg(pipeIconPath(input, false), label));
    QImage image(QSize(int(std::lround(64 * scale)), int(std::lround(80 * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    return image;
}

} // namespace portnamerig
