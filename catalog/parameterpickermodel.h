#pragma once

// The parameter picker's flat list: the visible entries of one catalog's prepared PickerEntries
// (every protocol, or CC only), filtered by search tokens and a device. It never asks the catalog
// itself: it takes the entries from the catalog's preload state, at once when they are prepared,
// else when the background job finishes (loaded()). GUI thread.

#include "catalog/pickerentries.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringMatcher>

#include <memory>
#include <vector>

class IParameterCatalog;
struct PickerPreloadState;

// A tool tip for text from the catalog file: as it is, unless Qt would take it for markup, then as
// HTML that shows it literally (line breaks kept).
QString plainTextToolTip(const QString &text);

class ParameterPickerModel : public QAbstractListModel
{
    Q_OBJECT

public:
    // Starts the catalog's preload when it has not started (the catalog must outlive only this
    // call; the model keeps a share of the preload state, not the catalog).
    ParameterPickerModel(const IParameterCatalog *catalog, bool ccOnly, QObject *parent = nullptr);
    ~ParameterPickerModel() override;

    // Device id: -1 every catalog product, 0 the standard RPN entries, else one product. Every
    // token of the folded text must occur in an entry's search text.
    void setFilter(const QString &text, int deviceId);
    QString filterText() const { return m_filterText; }
    int deviceId() const { return m_deviceId; }

    // The entry behind a visible row; null outside the rows.
    const PickerEntry *entry(int row) const;
    bool isLoading() const { return m_loading; }
    // The adopted set (for its error and devices); empty while loading.
    const PickerEntries &entries() const { return *m_entries; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

signals:
    void loaded();

private:
    void adopt();
    const QVector<PickerEntry> &sourceList() const;

    bool m_ccOnly = false;
    bool m_loading = false;
    bool m_rpnMode = false;
    QString m_filterText;
    int m_deviceId = -1;
    std::shared_ptr<PickerPreloadState> m_state;
    std::shared_ptr<const PickerEntries> m_entries;
    std::vector<int> m_visible; // indexes into the source list, in list order
};
