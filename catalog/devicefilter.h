#pragma once

// The parameter picker's device choice: a button that shows the selected device and opens a popup
// with a search line and the list of devices ("All devices", "Registered Parameters (RPN)", then
// the catalog's products). The dynamic property "deviceId" holds the selection: -1 all devices, 0
// the standard RPN entries, else a product id. GUI thread.

#include "catalog/pickerentries.h"

#include <QPushButton>
#include <QVector>

#include <functional>

class DeviceSearchProxy;
class QFrame;
class QLineEdit;
class QListView;
class QStandardItemModel;

class DeviceFilter : public QPushButton
{
    Q_OBJECT

public:
    DeviceFilter(const QVector<PickerDevice> &devices, int initialDeviceId, QWidget *parent = nullptr);
    ~DeviceFilter() override;

    int deviceId() const;
    void setSelection(int deviceId, const QString &label);
    // Selects "All devices" and runs the change callback.
    void clear();
    // Runs after the user chose a device (and after clear()).
    void setChangeCallback(std::function<void()> callback) { m_changed = std::move(callback); }

    // The popup's parts, for the picker's tests.
    QFrame *popup() const { return m_popup; }
    QLineEdit *searchLine() const { return m_search; }
    QListView *resultList() const { return m_results; }
    DeviceSearchProxy *proxy() const { return m_proxy; }

    void openPopup();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refilter(const QString &text);
    void choose(const QModelIndex &proxyIndex);

    QFrame *m_popup = nullptr;
    QLineEdit *m_search = nullptr;
    QListView *m_results = nullptr;
    QStandardItemModel *m_items = nullptr;
    DeviceSearchProxy *m_proxy = nullptr;
    std::function<void()> m_changed;
};
