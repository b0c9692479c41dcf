/*
 * Implements the picker's list model. The constructor starts or joins the catalog's preload, then
 * either adopts the prepared entries at once or waits on the job's future through a watcher.
 * adopt() picks the full or CC-only set, clears the loading flag, reapplies the last filter and
 * emits loaded(). setFilter() rebuilds the list of visible source indexes, and entry(), rowCount()
 * and data() all read through that list, so a filter set while loading takes effect on adoption.
 */
#include "catalog/parameterpickermodel.h"

#include "catalog/pickerpreload.h"

#include <QFutureWatcher>
#include <QTextDocument>

QString plainTextToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

ParameterPickerModel::ParameterPickerModel(const IParameterCatalog *catalog, bool ccOnly, QObject *parent)
    : QAbstractListModel(parent)
    , m_ccOnly(ccOnly)
    , m_entries(std::make_shared<PickerEntries>())
{
    preloadPickerEntries(catalog);
    m_state = pickerPreloadState(catalog);
    // A null catalog has no state; a fresh state that already carries empty data lets adopt() run
    // at once.
    if (!m_state) {
        m_state = std::make_shared<PickerPreloadState>();
        m_state->data = emptyPickerData();
    }
    // A finished future also goes straight to adopt(), which turns a cancelled or failed job into
    // an empty set.
    if (m_state->data || m_state->future.isFinished()) {
        adopt();
        return;
    }
    m_loading = true;
    auto *watcher = new QFutureWatcher<PickerData>(this);
    // The watcher is a child of the model, so it is destroyed with it and its connection with it.
    connect(watcher, &QFutureWatcher<PickerData>::finished, this, [this, watcher]() {
        watcher->deleteLater();
        adopt();
    });
    watcher->setFuture(m_state->future);
}

ParameterPickerModel::~ParameterPickerModel() = default;

void ParameterPickerModel::adopt()
{
    const std::optional<PickerData> data = takeFinishedPickerData(*m_state);
    const PickerData chosen = data ? *data : emptyPickerData();
    m_entries = m_ccOnly ? chosen.ccOnly : chosen.all;
    if (!m_entries)
        m_entries = std::make_shared<PickerEntries>();
    m_loading = false;
    // Reapplying the stored filter also resets any attached view to the new rows.
    setFilter(m_filterText, m_deviceId);
    emit loaded();
}

const QVector<PickerEntry> &ParameterPickerModel::sourceList() const
{
    return m_rpnMode ? m_entries->rpnEntries : m_entries->databaseEntries;
}

void ParameterPickerModel::setFilter(const QString &text, int deviceId)
{
    m_filterText = text;
    m_deviceId = deviceId;
    // Boyer-Moore matchers, built once per pass instead of once per entry.
    std::vector<QStringMatcher> matchers;
    for (const QString &token : pickerSearchTokens(text))
        matchers.emplace_back(token, Qt::CaseSensitive);

    beginResetModel();
    // Set inside the reset and before sourceList() is read: device 0 switches to the RPN list, -1
    // shows every database entry, and only a positive id filters by product.
    m_rpnMode = deviceId == 0;
    m_visible.clear();
    const QVector<PickerEntry> &list = sourceList();
    for (int i = 0; i < list.size(); ++i) {
        const PickerEntry &candidate = list.at(i);
        if (deviceId > 0 && candidate.productId != deviceId)
            continue;
        bool matches = true;
        // Every token must occur; text with no tokens keeps every entry. A case-sensitive test
        // suffices because tokens and search texts are both folded.
        for (const QStringMatcher &matcher : matchers) {
            if (matcher.indexIn(candidate.searchText) < 0) {
                matches = false;
                break;
            }
        }
        if (matches)
            m_visible.push_back(i);
    }
    endResetModel();
}

const PickerEntry *ParameterPickerModel::entry(int row) const
{
    // The negative check comes first, so the size_t cast cannot wrap a negative row.
    if (row < 0 || size_t(row) >= m_visible.size())
        return nullptr;
    return &sourceList().at(m_visible[size_t(row)]);
}

int ParameterPickerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_visible.size());
}

QVariant ParameterPickerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.parent().isValid())
        return {};
    const PickerEntry *shown = entry(index.row());
    if (!shown)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return shown->name;
    case Qt::ToolTipRole:
        return plainTextToolTip(QStringList{shown->name, shown->manufacturer, shown->product, shown->section,
                                            shown->label}
                                    .join(QLatin1Char('\n')));
    case Qt::AccessibleTextRole:
        return QStringList{shown->name, shown->manufacturer, shown->product, shown->label}.join(QStringLiteral(", "));
    default:
        return {};
    }
}
