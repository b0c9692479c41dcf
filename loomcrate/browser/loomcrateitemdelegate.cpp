/*
 * Paints each row of the patch browser's list, as a card or as centred status text. A card holds a
 * thumbnail, an upper-case title, a flowing line of author, category and tag terms, a short
 * description and statistics; the busy and error rows are status text. Mouse input becomes term
 * clicks, page retries and patch drags. Card geometry is cached first by list width, then by row,
 * and sizeHint, paint and editorEvent all reach it through cachedLayout, which recomputes a row
 * only while it is marked dirty. invalidateData marks changed rows dirty, invalidateLayout drops
 * the whole cache, and sizeHint evicts widths left unused longer than the layoutKeep timing. Hover
 * lives in the cached tokens' TF_HOVER flags and m_hoveredIndex, kept current by editorEvent and
 * by the viewport's wheel events.
 */
#include "loomcrate/browser/loomcrateitemdelegate.h"

#include "loomcrate/browser/browsertimings.h"
#include "loomcrate/browser/loomcratemodel.h"
#include "loomcrate/browser/loomcratetexts.h"

#include "document/loomcratefilemimedata.h"
#include "uicommon/itempalettecolors.h"
#include "uicommon/textlayout.h"
#include "uicommon/uiscale.h"
#include "uicommon/uitexts.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFontMetricsF>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QStringList kTypefaces = {QStringLiteral("Arial"), QStringLiteral("Helvetica"), QStringLiteral("sans-serif")};
constexpr qreal kTitleSize = 1.5;
constexpr qreal kTextSize = 1.2;
// Design sizes at 96 DPI and 100 %.
constexpr double kCardMargin = 6;
constexpr double kCardGap = 3;
constexpr double kCardThumbnailSide = 80;
constexpr double kCardCornerRadius = 6;
constexpr double kCardHotSpot = 10;
// The space after a category or tag, in pixels.
constexpr double kTagSpacing = 8;
// Lines of description on a card.
constexpr int kDescriptionLines = 2;
// Height of the rectangle text is measured in (word wrap needs a height; nothing is that tall).
constexpr double kUnbounded = 1e6;

// Scales the application font in the unit it was set in. A point-sized font is multiplied in
// points; a pixel-sized one (pointSizeF not positive) is multiplied in rounded pixels. For
// example, 10 pt times 1.5 gives 15 pt titles.
QFont cardFont(qreal factor)
{
    QFont font = QApplication::font();
    font.setFamilies(kTypefaces);
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(int(std::lround(font.pixelSize() * factor)));
    return font;
}

// CR LF pairs as spaces, runs of spaces as one, trimmed.
QString cardDescription(QString text)
{
    // Example: "a\r\n\r\nb" becomes "a  b", and the loop below makes it "a b". A lone line feed is
    // left as it is.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    while (text.contains(QStringLiteral("  ")))
        text.replace(QStringLiteral("  "), QStringLiteral(" "));
    return text.trimmed();
}

// -1 stands for a row whose model gives no type, so it matches neither status type.
int modelType(const QModelIndex &index)
{
    const QVariant type = index.data(LoomcrateModel::ROLE_TYPE);
    return type.isValid() ? type.toInt() : -1;
}

bool isStatusType(int type)
{
    return type == LoomcrateModel::TYPE_BUSY_INDICATOR || type == LoomcrateModel::TYPE_QUERYING_ERROR;
}

} // namespace

LoomcrateItemDelegate::LoomcrateItemDelegate(QListView *list)
    : QStyledItemDelegate(list), m_list(list), m_titleFont(cardFont(kTitleSize)), m_textFont(cardFont(kTextSize)),
      m_linkFont(m_textFont)
{
    m_linkFont.setUnderline(true);
    // Registering the enum by name lets its values travel through queued signal connections and
    // QVariants, as tagClicked's argument does.
    qRegisterMetaType<LoomcrateItemDelegate::TagType>("LoomcrateItemDelegate::TagType");
    loomcrate::registerLoomcrateMetaTypes();
    // The filter sees the viewport's wheel events. Mouse tracking delivers move events with no
    // button held, which the term hover needs.
    m_list->viewport()->installEventFilter(this);
    m_list->setMouseTracking(true);
}

LoomcrateItemDelegate::~LoomcrateItemDelegate() = default;

double LoomcrateItemDelegate::scale() const
{
    // The window's DPI (the list may sit in a floating dock of its own).
    return effectiveDpi(nullptr);
}

// ---- layouts ------------------------------------------------------------------------------------

const LoomcrateItemDelegate::ItemLayout &LoomcrateItemDelegate::layoutFor(const QStyleOptionViewItem &option,
                                                                          const QModelIndex &index) const
{
    return cachedLayout(option, index);
}

LoomcrateItemDelegate::ItemLayout &LoomcrateItemDelegate::cachedLayout(const QStyleOptionViewItem &option,
                                                                      const QModelIndex &index) const
{
    // operator[] creates the width's entry and the row's layout on first use. Starting the clock
    // on every lookup means a width that sizeHint or paint still asks for is never old enough to
    // be evicted.
    WidthEntry &entry = m_cache[option.rect.width()];
    entry.clock.start();
    ItemLayout &layout = entry.rows[index.row()];
    if (layout.dirty) {
        const QSize before = layout.size;
        computeLayout(layout, option, index);
        ++m_layoutsComputed;
        layout.dirty = false;
        // Only a changed size is announced, so the view asks sizeHint again and lays the rows out
        // anew. The const_cast is needed because signals are not const.
        if (layout.size != before)
            emit const_cast<LoomcrateItemDelegate *>(this)->sizeHintChanged(index);
    }
    return layout;
}

void LoomcrateItemDelegate::computeLayout(ItemLayout &layout, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    const double s = scale();
    const double m = kCardMargin * s;
    const double g = kCardGap * s;
    const double L = kCardThumbnailSide * s;
    const double width = option.rect.width();
    const int total = index.data(LoomcrateModel::ROLE_TOTAL_ITEMS).toInt();
    // The first card gets the full margin above and the others half; the last card (row total - 1)
    // gets the full margin below. Neighbouring cards therefore sit one margin apart: 3 + 3 at
    // scale 1.
    const double topInset = index.row() == 0 ? m : m / 2;
    const double bottomInset = index.row() == total - 1 ? m : m / 2;

    layout = ItemLayout();

    // With no room for text, the card is only a thumbnail slot, and no tokens or texts are made.
    // At scale 1 (L 80, m 6) this happens for widths up to 104.
    if (width - L - 4 * m <= 0) {
        layout.thumbnail = QRectF(0, 0, L, L);
        layout.size = QSize(int(L), int(L));
        return;
    }

    const loomcrate::Patch patch = index.data(LoomcrateModel::ROLE_PATCH).value<loomcrate::Patch>();
    QWidget *device = m_list->viewport();
    const QFontMetricsF titleMetrics(m_titleFont, device);
    const QFontMetricsF textMetrics(m_textFont, device);

    // The text column starts after the thumbnail, the margin and the gap: 80 + 6 + 3 = 89 at scale
    // 1.
    const double left = L + m + g;
    const double columnWidth = std::max(0.0, width - left);
    double top = topInset;

    // Title.
    layout.title = QString::fromStdString(patch.title).toUpper();
    // The title wraps within the column, and its measured bottom is where the terms start.
    layout.titleRect = titleMetrics.boundingRect(QRectF(left, top, columnWidth, kUnbounded),
                                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, layout.title);
    top = layout.titleRect.bottom();

    // Terms.
    auto token = [](const std::string &name, const loomcrate::TaxonomyInline &term, TagType type) {
        TagToken made;
        made.text = QString::fromStdString(name).toLower();
        made.term = term;
        made.flags = type;
        return made;
    };
    auto plain = [&token](const char *word) {
        loomcrate::TaxonomyInline term;
        term.name = word;
        return token(word, term, TT_PLAIN_TEXT);
    };
    // The token order is "by", the author, ", tags:", then every category, then every tag. The
    // plain words are never links, because editorEvent skips TT_PLAIN_TEXT tokens.
    layout.tokens.append(plain("by"));
    {
        loomcrate::TaxonomyInline author;
        author.id = patch.author.id;
        author.slug = patch.author.slug;
        author.name = patch.author.name;
        layout.tokens.append(token(patch.author.name, author, TT_AUTHOR));
    }
    layout.tokens.append(plain(", tags:"));
    for (const loomcrate::TaxonomyInline &category : patch.categories)
        layout.tokens.append(token(category.name, category, TT_CATEGORY));
    for (const loomcrate::TaxonomyInline &tag : patch.tags)
        layout.tokens.append(token(tag.name, tag, TT_TAG));

    // The terms flow like words: each token goes on the current line if it fits, otherwise it
    // starts the next line, one line height lower.
    const double lineHeight = textMetrics.height() + textMetrics.leading();
    const double right = left + columnWidth;
    const double space = textMetrics.horizontalAdvance(QLatin1Char(' '));
    double x = left;
    double y = top;
    bool lineStart = true;
    // Seeded at the column's top-left, so the union below spans from the start of the terms even
    // when the first token sits elsewhere.
    layout.terms = QRectF(left, top, 1, 1);
    for (TagToken &t : layout.tokens) {
        // Measured on one unbounded line, so a term is never wrapped inside itself.
        QRectF rect = textMetrics.boundingRect(QRectF(0, 0, kUnbounded, kUnbounded), Qt::AlignLeft | Qt::AlignTop,
                                               t.text);
        // An oversized term is elided to the column width and placed alone. The next token then
        // starts a fresh line.
        if (rect.width() > columnWidth) {
            // A term wider than the column stands shortened on a line of its own.
            if (!lineStart) {
                x = left;
                y += lineHeight;
            }
            t.text = textMetrics.elidedText(t.text, Qt::ElideRight, columnWidth);
            rect = textMetrics.boundingRect(QRectF(0, 0, kUnbounded, kUnbounded), Qt::AlignLeft | Qt::AlignTop,
                                            t.text);
            t.rect = QRectF(x, y, std::min(rect.width(), columnWidth), rect.height());
            x = left;
            y += lineHeight;
            lineStart = true;
        } else {
            // A token only wraps when it is not the first on its line, so a term that fits the
            // column never leaves an empty line behind.
            if (!lineStart && x + rect.width() > right) {
                x = left;
                y += lineHeight;
            }
            t.rect = QRectF(x, y, rect.width(), rect.height());
            const TagType type = t.type();
            // The advance after a token: none after the author, so ", tags:" follows it directly;
            // a space after plain words; 8 unscaled pixels after a category or tag.
            x += rect.width() + (type == TT_AUTHOR ? 0 : type == TT_PLAIN_TEXT ? space : kTagSpacing);
            lineStart = false;
        }
        layout.terms = layout.terms.united(t.rect);
    }

    // Description: two lines at most.
    top = layout.terms.bottom() + textMetrics.leading();
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WordWrap);
    // layoutTextLines gets the column width and a height of two line heights, the card's room for
    // kDescriptionLines lines.
    layout.description = layoutTextLines(cardDescription(index.data(LoomcrateModel::ROLE_DESCRIPTION).toString()),
                                         m_textFont, wrap, textMetrics, columnWidth, kDescriptionLines * lineHeight);
    // Measured from the text layoutTextLines returned, so the statistics start below the part of
    // the description that is actually kept.
    layout.descriptionRect =
        textMetrics.boundingRect(QRectF(left, top, columnWidth, kUnbounded),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, layout.description);
    top += layout.descriptionRect.height() + textMetrics.leading();

    // Statistics.
    layout.statistics = QStringLiteral("modified: %1, downloads: %2")
                            .arg(relativeTimeText(uint32_t(patch.updated_at)))
                            .arg(patch.download_count);
    layout.statisticsRect =
        textMetrics.boundingRect(QRectF(left, top, columnWidth, kUnbounded),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, layout.statistics);

    layout.thumbnail = QRectF(m, topInset, L, L);
    layout.size = QSize(int(width), int(bottomInset + std::max(L, layout.statisticsRect.bottom()) + topInset));
}

QString LoomcrateItemDelegate::statusText(const QModelIndex &index) const
{
    // Error rows build their text from the error code in DisplayRole and the model's last cause.
    // Other status rows show their DisplayRole string.
    if (modelType(index) == LoomcrateModel::TYPE_QUERYING_ERROR) {
        const auto *results = qobject_cast<const LoomcrateModel *>(index.model());
        return loomcrateErrorPlainText(index.data(Qt::DisplayRole).toInt(),
                                       results ? results->lastErrorCause() : QString());
    }
    return index.data(Qt::DisplayRole).toString();
}

QSize LoomcrateItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int width = option.rect.width();
    // Eviction runs only when the width changes to a new non-zero value, and never drops the
    // current width. With keep 5000 ms, a width last used 6 s ago goes.
    if (width != m_lastWidth && width != 0) {
        const qint64 keep = loomcrateBrowserTimings().layoutKeep.count();
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            if (it.key() != width && it.value().clock.elapsed() > keep)
                it = m_cache.erase(it);
            else
                ++it;
        }
        m_lastWidth = width;
    }

    const int type = modelType(index);
    if (isStatusType(type)) {
        const QFontMetricsF metrics(m_textFont, m_list->viewport());
        QSizeF size = metrics.boundingRect(QRectF(option.rect), Qt::AlignCenter | Qt::TextWordWrap, statusText(index))
                          .size();
        // Status rows get half their text height again as room: 20 pixels of text make a row 30
        // pixels high.
        size.setHeight(size.height() + size.height() / 2);
        return size.toSize();
    }
    if (index.data(LoomcrateModel::ROLE_PATCH).canConvert<loomcrate::Patch>())
        return layoutFor(option, index).size;
    // A row that is neither a status row nor a patch has no size.
    return QSize();
}

void LoomcrateItemDelegate::invalidateLayout()
{
    // Every width and row is laid out afresh on its next use.
    m_cache.clear();
}

void LoomcrateItemDelegate::invalidateData(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                           const QVector<int> &)
{
    const int first = topLeft.row();
    int last = bottomRight.row();
    // The spinner's steps keep the layouts.
    if (modelType(bottomRight) == LoomcrateModel::TYPE_BUSY_INDICATOR)
        --last;
    if (first < 0 || last < first)
        return;
    // Rows are marked, not removed, so the recompute can compare the old size with the new one and
    // emit sizeHintChanged only when it moved.
    for (WidthEntry &entry : m_cache) {
        for (int row = first; row <= last; ++row) {
            const auto it = entry.rows.find(row);
            if (it != entry.rows.end())
                it->dirty = true;
        }
    }
}

// ---- painting -----------------------------------------------------------------------------------

void LoomcrateItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyleOptionViewItem prepared = option;
    initStyleOption(&prepared, index);
    // Hover is decided by where the cursor is now, mapped into the viewport, not by the flag the
    // view passed in.
    prepared.state &= ~QStyle::State_MouseOver;
    if (prepared.rect.contains(m_list->viewport()->mapFromGlobal(QCursor::pos())))
        prepared.state |= QStyle::State_MouseOver;

    if (isStatusType(modelType(index)))
        paintStatus(painter, prepared, index);
    else if (index.data(LoomcrateModel::ROLE_PATCH).canConvert<loomcrate::Patch>())
        paintItem(painter, prepared, index);
}

void LoomcrateItemDelegate::paintStatus(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Only the error row draws the item panel behind its text; the busy row is text alone.
    if (modelType(index) == LoomcrateModel::TYPE_QUERYING_ERROR)
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);
    painter->save();
    painter->setFont(m_textFont);
    style->drawItemText(painter, option.rect, Qt::AlignCenter | Qt::TextWordWrap, option.palette,
                        option.state & QStyle::State_Enabled, statusText(index), QPalette::Text);
    painter->restore();
}

void LoomcrateItemDelegate::paintItem(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    const ItemLayout &layout = layoutFor(option, index);
    const ItemColors colors = itemPaletteColors(option);
    const double s = scale();

    painter->save();
    painter->fillRect(option.rect, colors.background);
    // From here the drawing is in card coordinates, the ones the layout rectangles were computed
    // in.
    painter->translate(option.rect.topLeft());

    const QPixmap thumbnail = index.data(LoomcrateModel::ROLE_THUMBNAIL).value<QPixmap>();
    if (!thumbnail.isNull()) {
        painter->save();
        // The texture is drawn at its device pixel ratio already (160 pixels at ratio 2 are 80
        // device-independent ones): scaled by s alone it fills the L x L rectangle.
        QBrush brush(thumbnail);
        brush.setTransform(QTransform::fromScale(s, s));
        // The brush origin sits at the thumbnail's corner, so the texture starts at the rounded
        // rectangle rather than at the card's origin.
        painter->setBrushOrigin(layout.thumbnail.topLeft());
        painter->setBrush(brush);
        painter->setPen(Qt::NoPen);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawRoundedRect(layout.thumbnail, kCardCornerRadius * s, kCardCornerRadius * s);
        painter->restore();
    }

    painter->setPen(colors.text);
    painter->setFont(m_titleFont);
    painter->drawText(layout.titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, layout.title);

    const bool hovered = option.state & QStyle::State_MouseOver;
    // The term under the mouse looks like the link it is: underlined, in the palette's link colour
    // (the text colour on a selected card, whose accent background the link colour may not suit).
    const QColor linkColor = option.state & QStyle::State_Selected ? colors.text : option.palette.color(QPalette::Link);
    for (const TagToken &token : layout.tokens) {
        // A term is drawn as a link only while the card is hovered and editorEvent has set the
        // term's TF_HOVER flag.
        const bool link = hovered && (token.flags & TF_HOVER);
        painter->setFont(link ? m_linkFont : m_textFont);
        painter->setPen(link ? linkColor : colors.secondaryText);
        painter->drawText(token.rect, Qt::AlignLeft | Qt::AlignTop, token.text);
    }
    painter->setFont(m_textFont);
    painter->setPen(colors.text);
    painter->drawText(layout.descriptionRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, layout.description);
    painter->setPen(colors.secondaryText);
    painter->drawText(layout.statisticsRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, layout.statistics);
    painter->restore();
}

// ---- mouse --------------------------------------------------------------------------------------

void LoomcrateItemDelegate::forgetHover()
{
    // With no hovered card there is no flag or cursor to reset.
    if (!m_hoveredIndex.isValid())
        return;
    m_list->viewport()->setCursor(Qt::ArrowCursor);
    // The row is cleared under every cached width, since the flag was set in the layout of
    // whichever width was in use then.
    for (WidthEntry &entry : m_cache) {
        const auto it = entry.rows.find(m_hoveredIndex.row());
        if (it == entry.rows.end())
            continue;
        for (TagToken &token : it->tokens)
            token.flags &= ~TF_HOVER;
    }
    // Repaints the old card so its underline disappears. The index is cleared last because
    // visualRect still needs it.
    m_list->viewport()->update(m_list->visualRect(m_hoveredIndex));
    m_hoveredIndex = QPersistentModelIndex();
}

bool LoomcrateItemDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                        const QModelIndex &index)
{
    const QEvent::Type type = event->type();
    // Only mouse and enter/leave events are looked at; everything else is left to the view.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove && type != QEvent::Enter &&
        type != QEvent::Leave)
        return false;

    // On the error row, a press anywhere fetches the page again. Every other event on that row is
    // ignored.
    if (modelType(index) == LoomcrateModel::TYPE_QUERYING_ERROR) {
        if (type == QEvent::MouseButtonPress && model) {
            // The page is fetched again.
            model->fetchMore(QModelIndex());
            return true;
        }
        return false;
    }

    const auto *mouse = dynamic_cast<QMouseEvent *>(event);
    const bool patchRow = index.data(LoomcrateModel::ROLE_PATCH).canConvert<loomcrate::Patch>();
    // Each press resets the press state. m_pressed is set only for a left press on a patch card,
    // so drags start only from cards.
    if (mouse && type == QEvent::MouseButtonPress) {
        m_pressPosition = mouse->pos();
        m_pressed = patchRow && mouse->button() == Qt::LeftButton;
        m_pressedTerm = -1;
        m_pressedIndex = QPersistentModelIndex();
    }
    // Measured as a Manhattan distance: with a start distance of 10, a move of (6, 5) is 11 and
    // starts the drag.
    if (mouse && type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton) && m_pressed && patchRow &&
        (mouse->pos() - m_pressPosition).manhattanLength() > QApplication::startDragDistance()) {
        // A drag from anywhere on the card, its terms included, drags the patch: the term pressed
        // no longer counts as clicked.
        m_pressed = false;
        m_pressedTerm = -1;
        return startDrag(model, option, index);
    }

    bool handled = false;
    // Moving from a hovered card onto any other row clears the old card's hover first.
    if (m_hoveredIndex.isValid() && m_hoveredIndex != QPersistentModelIndex(index))
        forgetHover();
    // Hover and clicks need a patch card and a mouse event. Enter and Leave events stop here,
    // after the hover reset above.
    if (!patchRow || !mouse)
        return false;

    ItemLayout &layout = cachedLayout(option, index);
    // Viewport position minus the card's origin gives card coordinates, the ones the token
    // rectangles use.
    const QPointF position = mouse->localPos() - QPointF(option.rect.topLeft());
    int termUnderMouse = -1;
    for (int i = 0; i < layout.tokens.size(); ++i) {
        TagToken &token = layout.tokens[i];
        if (token.type() == TT_PLAIN_TEXT)
            continue;
        const bool over = token.rect.contains(position);
        // Only a change of a term's hover state sets the cursor, repaints the card and counts as
        // handled.
        if (over != bool(token.flags & TF_HOVER)) {
            token.flags = over ? (token.flags | TF_HOVER) : (token.flags & ~TF_HOVER);
            m_list->viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
            m_list->viewport()->update(option.rect);
            handled = true;
            // Set on entering a term only; it stays set after the mouse leaves the term, until
            // forgetHover runs.
            if (over)
                m_hoveredIndex = index;
        }
        if (over)
            termUnderMouse = i;
    }
    // A term acts on a click: pressed and released on the same term with no drag in between.
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && termUnderMouse >= 0) {
        m_pressedTerm = termUnderMouse;
        m_pressedIndex = index;
    } else if (type == QEvent::MouseButtonRelease) {
        // A click needs the left release over the same token index of the same row as the press. A
        // press on token 4 and a release on token 5 send nothing.
        const bool clicked = mouse->button() == Qt::LeftButton && m_pressedTerm >= 0 &&
                             m_pressedTerm == termUnderMouse && m_pressedIndex == QPersistentModelIndex(index);
        m_pressed = false;
        m_pressedTerm = -1;
        m_pressedIndex = QPersistentModelIndex();
        if (clicked) {
            const TagToken &token = layout.tokens[termUnderMouse];
            emit tagClicked(token.term, token.type());
        }
    }
    // False lets the view handle the event as usual, including presses and releases that changed
    // no hover.
    return handled;
}

bool LoomcrateItemDelegate::startDrag(QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    // Only the browser's own model can make the drag data. Any other model, or no data, means no
    // drag and false.
    auto *results = qobject_cast<LoomcrateModel *>(model);
    if (!results)
        return false;
    LoomcrateFileMimeData *dragData = results->createDragData(QPersistentModelIndex(index));
    if (!dragData)
        return false;
    const ItemLayout &layout = layoutFor(option, index);
    const double s = scale();

    auto *drag = new QDrag(this);
    drag->setMimeData(dragData);
    QPixmap thumbnail = index.data(LoomcrateModel::ROLE_THUMBNAIL).value<QPixmap>();
    if (!thumbnail.isNull() && layout.thumbnail.width() > 0) {
        // The ratio makes the drag image as large as the card's thumbnail. A 160-pixel image over
        // an 80-wide rectangle (scale 1) gets ratio 2; over a 120-wide one (scale 1.5), about
        // 1.33.
        thumbnail.setDevicePixelRatio(thumbnail.width() / layout.thumbnail.width());
        drag->setPixmap(thumbnail);
    }
    const QPointF press = QPointF(m_pressPosition - option.rect.topLeft());
    // A press on the thumbnail keeps the grabbed point under the cursor. Elsewhere the hot spot
    // sits 10 scaled pixels into the image.
    if (layout.thumbnail.contains(press))
        drag->setHotSpot((press - layout.thumbnail.topLeft()).toPoint());
    else
        drag->setHotSpot(QPoint(int(kCardHotSpot * s), int(kCardHotSpot * s)));

    // The list takes no input while the drag runs. exec runs its own event loop and returns only
    // when the drag ends; when m_dragRunner is set, it is called instead of exec.
    m_list->setEnabled(false);
    if (m_dragRunner)
        m_dragRunner(drag);
    else
        drag->exec(Qt::CopyAction);
    m_list->setEnabled(true);
    // True whatever the drop did: the press and move became a drag, not a click.
    return true;
}

bool LoomcrateItemDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && watched == m_list->viewport()) {
        // Hover follows the content scrolled under the mouse.
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // Posted, not sent, so the move arrives only after this wheel event has been handled, and
        // hits the row now under the pointer. It carries no buttons, so it never starts a drag.
        QCoreApplication::postEvent(m_list->viewport(), new QMouseEvent(QEvent::MouseMove, wheel->position(),
                                                                        Qt::NoButton, Qt::NoButton, Qt::NoModifier));
    }
    // Nothing else: the viewport is no editor of the base class's.
    return false;
}
