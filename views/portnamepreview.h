#pragma once

// What the two port-name dialogs share: the name a box stands for, and the preview of a port's name
// on the picture of an Input pipe. GUI thread only.

#include <QString>

#include <cstdint>

class QGraphicsScene;
class QGraphicsView;
class QLineEdit;

// The box's text when it is not empty, else its placeholder text; trimmed. Empty for a null box.
QString effectiveLineEditText(const QLineEdit *box);

// The picture of an Input pipe on `port` (the type-level picture is not asked for); output ports
// show the picture of the input port with the same number.
QString inputPipeIconPath(uint8_t port);

// Shows, in `scene` (shown by `view`), the Input picture of `port` with `label` drawn under it, at
// the pipe icon's design size times `scale` and sharp at the view's device pixel ratio. Nothing
// changes when the port has no picture; a picture that does not load leaves the scene empty.
void showPortNamePreview(QGraphicsScene *scene, const QGraphicsView *view, double scale, uint8_t port,
                         const QString &label);

// The preview view's fixed size: the 64 x 80 icon at `scale` plus the view's frame on every side.
void fixPortNamePreviewSize(QGraphicsView *view, double scale);
