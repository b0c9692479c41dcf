#pragma once

// The AI-tools table's "Tool" column: each client's name drawn as a link to its website (kept under
// kToolWebsiteRole). Over a name that has a website the pointer becomes a pointing hand and the
// text takes the palette's link colour; a left click on the name hands the website to the URL
// opener, which passes on web addresses only (the website is outside text from the configuration
// program's report). The delegate watches the view's viewport for the pointer; GUI thread only.

#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QStyledItemDelegate>

class QAbstractItemView;

// The role under which the "Tool" column keeps a client's website (Qt::UserRole + 1).
inline constexpr int kToolWebsiteRole = Qt::UserRole + 1;

class ToolLinkItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // Parented to `view`; installs itself as an event filter on the view's viewport.
    explicit ToolLinkItemDelegate(QAbstractItemView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The space left of the text, in pixels: 4 at 96 DPI, by the view's logical DPI.
    int inset() const;
    // The rectangle of the name's text (in viewport coordinates) as last painted, or worked out now
    // for the view's current layout when it has not been painted.
    QRect linkRect(const QModelIndex &index) const;

private:
    // The view's option for the index: focus removed and the rectangle's left edge moved right by
    // the inset.
    QStyleOptionViewItem styleOption(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QStyleOptionViewItem viewOption(const QModelIndex &index) const;
    QRect textLinkRect(const QStyleOptionViewItem &option) const;
    // Whether pos (viewport coordinates) is on the name of a client with a website.
    bool isOverLink(const QModelIndex &index, const QPoint &pos) const;

    QAbstractItemView *m_view;
    QPointer<QWidget> m_viewport;
    mutable QHash<QPersistentModelIndex, QRect> m_linkRects;
};
