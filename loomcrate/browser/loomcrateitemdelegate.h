#pragma once

// Draws each row of the patch browser's result list as a card: the rounded thumbnail on the left;
// beside it the title in capitals, a line of terms ("by" the author, then the categories and tags,
// which the user clicks to search for them), two lines of description and a statistics line. The
// model's status row is drawn as the spinner or as the error the user clicks to fetch the page
// again. A term acts on a click (pressed and released on it, no drag between) and shows as a link
// under the mouse; a card dragged out of the list, from anywhere on it, starts the drag of its patch.
//
// Card layouts are computed once per list width and row and cached; the layouts of a width no
// longer shown are dropped once they have not been used for loomcrateBrowserTimings().layoutKeep
// (on the next change of width). Sizes scale with effectiveDpi. Its parent is the list; GUI thread
// only.

#include "document/loomcraterecords.h"

#include <QElapsedTimer>
#include <QFont>
#include <QHash>
#include <QPersistentModelIndex>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>
#include <QVector>

#include <functional>

class QDrag;
class QListView;

class LoomcrateItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    enum TagType {
        TT_CATEGORY = 0,
        TT_AUTHOR = 1,
        TT_TAG = 2,
        TT_PLAIN_TEXT = 3,
    };
    Q_ENUM(TagType)

    enum TagFlag {
        TF_TYPE_MASK = 3,
        TF_HOVER = 4,
    };

    // One term of a card (rectangle relative to the card's top-left corner).
    struct TagToken
    {
        QRectF rect;
        QString text;
        // The author, category or tag; for the fixed words a term named by the word.
        loomcrate::TaxonomyInline term;
        int flags = 0; // the TagType, and TF_HOVER

        TagType type() const { return TagType(flags & TF_TYPE_MASK); }
    };

    // One row at one width; rectangles relative to the card's top-left corner.
    struct ItemLayout
    {
        bool dirty = true;
        QRectF thumbnail;
        QString title; // in capitals
        QRectF titleRect;
        QVector<TagToken> tokens;
        QRectF terms;
        QString description; // already shortened to two lines
        QRectF descriptionRect;
        QString statistics;
        QRectF statisticsRect;
        QSize size;
    };

    // Runs a card's drag and answers what it ended in. By default QDrag::exec with a copy, which
    // also disposes of the drag; a runner given here (tests, which never run Qt's drag loop) owns
    // the drag it gets.
    using DragRunner = std::function<Qt::DropAction(QDrag *drag)>;

    explicit LoomcrateItemDelegate(QListView *list);
    ~LoomcrateItemDelegate() override;

    // An empty runner puts the default back.
    void setDragRunner(DragRunner runner) { m_dragRunner = std::move(runner); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The row's layout at the option's width, computed when it is not cached or was invalidated.
    const ItemLayout &layoutFor(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // How many layouts were computed so far (cache misses), and the widths cached now.
    int layoutsComputed() const { return m_layoutsComputed; }
    QList<int> cachedWidths() const { return m_cache.keys(); }

    const QFont &titleFont() const { return m_titleFont; }
    const QFont &textFont() const { return m_textFont; }

signals:
    void tagClicked(const loomcrate::TaxonomyInline &tag, LoomcrateItemDelegate::TagType type);

public slots:
    void invalidateLayout();
    void invalidateData(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                        const QVector<int> &roles = QVector<int>());

private:
    struct WidthEntry
    {
        QElapsedTimer clock; // restarted by every lookup
        QHash<int, ItemLayout> rows;
    };

    double scale() const;
    // The cache's entry for the row at the option's width, computed when dirty.
    ItemLayout &cachedLayout(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void computeLayout(ItemLayout &layout, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintItem(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintStatus(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QString statusText(const QModelIndex &index) const;
    void forgetHover();
    bool startDrag(QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index);

    QListView *m_list;
    QFont m_titleFont;
    QFont m_textFont;
    QFont m_linkFont; // m_textFont underlined: the term under the mouse
    mutable int m_lastWidth = -1;
    mutable QHash<int, WidthEntry> m_cache;
    mutable int m_layoutsComputed = 0;
    QPersistentModelIndex m_hoveredIndex;
    QPoint m_pressPosition;
    bool m_pressed = false; // a press on a patch row that no drag has taken yet
    // The term the left button went down on (index into its row's tokens, -1: none) and its row:
    // released on the same term with no drag between, it is clicked.
    int m_pressedTerm = -1;
    QPersistentModelIndex m_pressedIndex;
    DragRunner m_dragRunner;
};
