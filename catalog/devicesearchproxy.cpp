/*
 * Filters the device popup's rows. setFilterText turns the text into tokens and re-runs the
 * filter. A row passes when its search key contains every token, so empty text passes all rows.
 * The id -1 row always passes.
 */
#include "catalog/devicesearchproxy.h"

#include "catalog/pickerentries.h"

void DeviceSearchProxy::setFilterText(const QString &text)
{
    m_tokens = pickerSearchTokens(text);
    invalidateFilter();
}

bool DeviceSearchProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (index.data(DeviceIdRole).toInt() == -1)
        return true;
    const QString key = index.data(SearchKeyRole).toString();
    for (const QString &token : m_tokens) {
        if (!key.contains(token))
            return false;
    }
    return true;
}
