#include "views/pipelineitemdelegate.h"

#include "views/pipeiconcache.h"
#include "views/pipelineview.h"

#include "document/pipelinemodel.h"

#include "pipecore/pipe.h"
#include "pipes/pipemetatypes.h"
#include "uicommon/arrowicon.h"
#include "uicommon/uiscale.h"

#include <QHash>
#include <QIcon>
#include <QPainter>

namespace {

constexpr uint kFlagBypassed = 1u << 0;
constexpr uint kFlagBroken = 1u << 1;
constexpr uint kFlagMapped = 1u << 2;
constexpr uint kFlagUsed = 1u << 3;

// Design pixels the "used" badge moves left when the "mapped" badge takes its place.
constexpr int kUsedBadgeShift = -8;

} // namespace

QIcon pipeBadgeIcon(const QString &name)
{
    // Kept until the process ends and never destroyed: the SVG icon engine comes from a plugin
    // that may be unloaded before static destruction.
    static auto *cache = new QHash<QString, QIcon>;
    auto found = cache->constFind(name);
    if (found != cache->constEnd())
        return *found;
    PipeIconCache::instance(); // registers the library's pictures
    QIcon icon;
    icon.addFile(QStringLiteral(":/zentrel_editor/Resources/%1.svg").arg(name), QSize(), QIcon::Normal, QIcon::Off);
    cache->insert(name, icon);
    return icon;
}

PipelineItemDelegate::PipelineItemDelegate(PipelineView *view) : QStyledItemDelegate(view), m_view(view)
{
}

void PipelineItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    if (m_view)
        opt.rect.translate(m_view->dropShift(index));
    opt.state &= ~QStyle::State_HasFocus;

    // The cell just after a pipeline's last pipe shows where the stream goes on, unless the
    // pipeline ends in an Output (or an Output is being dragged onto exactly that cell).
    if (const QAbstractItemModel *model = index.model()) {
        const QModelIndex first = model->index(index.row(), 0);
        const int pipes = first.data(PipelineModel::RowPipeCountRole).toInt();
        if (first.data(PipelineModel::RowKindRole).toInt() == 0 && pipes > 0 && index.column() == pipes) {
            const QVariant last = model->index(index.row(), pipes - 1).data(PipelineModel::PipeRecordRole);
            if (last.isValid()) {
                const pipe_t pipe = last.value<pipe_t>();
                if (pipe_get_type(&pipe) != PIPE_TYPE_OUTPUT) {
                    const bool outputDraggedHere = m_view && m_view->dropHoverIndex() == index &&
                                                   (m_view->dropIndicatorFlags() & PipelineView::DROP_OUTPUT_PIPE);
                    if (!outputDraggedHere)
                        arrowIcon().paint(painter, opt.rect, Qt::AlignCenter, QIcon::Normal, QIcon::Off);
                    return;
                }
            }
        }
    }

    const QVariant decoration = index.data(Qt::DecorationRole);
    if (decoration.userType() != QMetaType::QIcon) {
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    const uint flags = index.data(PipelineModel::FlagsRole).toUInt();
    const QIcon icon = decoration.value<QIcon>();
    icon.paint(painter, opt.rect, Qt::AlignCenter, (flags & kFlagBypassed) ? QIcon::Disabled : QIcon::Normal, QIcon::Off);
    if (flags & kFlagBypassed)
        pipeBadgeIcon(QStringLiteral("bypassed")).paint(painter, opt.rect, Qt::AlignCenter);
    int shift = 0;
    if (flags & kFlagMapped) {
        pipeBadgeIcon(QStringLiteral("mapped")).paint(painter, opt.rect, Qt::AlignCenter);
        shift = kUsedBadgeShift;
    }
    if (flags & kFlagUsed) {
        const int dx = int(shift * effectiveDpi(opt.widget));
        pipeBadgeIcon(QStringLiteral("used")).paint(painter, opt.rect.translated(dx, 0), Qt::AlignCenter);
    }

    // Fills from here on only tint what is painted already.
    const QPainter::CompositionMode mode = painter->compositionMode();
    painter->setCompositionMode(QPainter::CompositionMode_SourceAtop);
    if (flags & kFlagBroken)
        painter->fillRect(opt.rect, QColor(255, 0, 0, 128));
    if (opt.state & QStyle::State_Selected) {
        painter->fillRect(opt.rect, QColor(133, 224, 189, 128));
    } else if (m_related.contains(index)) {
        painter->save();
        painter->setOpacity(0.5);
        pipeBadgeIcon(QStringLiteral("related")).paint(painter, opt.rect, Qt::AlignCenter);
        painter->restore();
    }
    painter->setCompositionMode(mode);
}

QSize PipelineItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return scaleSize(QSize(64, 80), effectiveDpi(m_view));
}
