#pragma once

// The device popup's filter: a device passes when its folded search key (item role
// DeviceSearchProxy::SearchKeyRole) holds every folded token of the search text; "All devices"
// (id -1 in DeviceSearchProxy::DeviceIdRole) always passes. GUI thread.

#include <QSortFilterProxyModel>
#include <QStringList>

class DeviceSearchProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    enum Role {
        DeviceIdRole = Qt::UserRole,
        SearchKeyRole = Qt::UserRole + 1,
    };

    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setFilterText(const QString &text);
    QStringList tokens() const { return m_tokens; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QStringList m_tokens;
};
