/*
 * Provides a push button that names the chosen device and opens a popup with a search field over a
 * filtered device list. "All devices" (id -1), the RPN entry (id 0) and one item per PickerDevice
 * sit in m_items behind a DeviceSearchProxy. Typing refilters the proxy. A click, an activation,
 * or Enter in the search field goes to choose, which stores the id in the "deviceId" property,
 * relabels the button and calls m_changed.
 */
#include "catalog/devicefilter.h"

#include "catalog/devicesearchproxy.h"
#include "catalog/parameterpickermodel.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kPopupMinimumWidth = 360;
constexpr int kPopupHeight = 320;
const QChar kDownArrowhead(0x02C5);

// The proxy filters and identifies rows through these two roles: the search key and the device id.
QStandardItem *deviceItem(const QString &label, int id, const QString &searchKey)
{
    auto *item = new QStandardItem(label);
    item->setEditable(false);
    item->setData(id, DeviceSearchProxy::DeviceIdRole);
    item->setData(searchKey, DeviceSearchProxy::SearchKeyRole);
    return item;
}

} // namespace

DeviceFilter::DeviceFilter(const QVector<PickerDevice> &devices, int initialDeviceId, QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("deviceFilter"));
    setAccessibleName(tr("Device"));
    setAutoDefault(false);
    // The ignored horizontal policy lets a layout shrink the button below its label's width; the
    // tooltip still shows the full label.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    m_items = new QStandardItemModel(this);
    const QString allDevices = tr("All devices");
    const QString registered = tr("Registered Parameters (RPN)");
    // The two fixed rows fold their own labels into search keys; device rows bring their search
    // keys with them.
    m_items->appendRow(deviceItem(allDevices, -1, foldPickerText(allDevices)));
    m_items->appendRow(deviceItem(registered, 0, foldPickerText(registered)));
    for (const PickerDevice &device : devices)
        m_items->appendRow(deviceItem(device.label, device.productId, device.searchKey));

    m_proxy = new DeviceSearchProxy(this);
    m_proxy->setSourceModel(m_items);

    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("devicePopup"));
    m_popup->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(m_popup);
    m_search = new QLineEdit(m_popup);
    m_search->setObjectName(QStringLiteral("deviceSearch"));
    m_search->setPlaceholderText(tr("Search devices..."));
    m_search->setClearButtonEnabled(true);
    m_search->installEventFilter(this);
    m_results = new QListView(m_popup);
    m_results->setObjectName(QStringLiteral("deviceResults"));
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->setModel(m_proxy);
    layout->addWidget(m_search);
    layout->addWidget(m_results);

    connect(m_search, &QLineEdit::textChanged, this, &DeviceFilter::refilter);
    connect(m_results, &QListView::clicked, this, &DeviceFilter::choose);
    connect(m_results, &QListView::activated, this, &DeviceFilter::choose);
    connect(this, &QPushButton::clicked, this, &DeviceFilter::openPopup);

    // An initial id that matches no row, including -1, leaves "All devices" selected. The scan
    // starts at row 1 because row 0 is that entry.
    setSelection(-1, allDevices);
    for (int row = 1; row < m_items->rowCount(); ++row) {
        const QStandardItem *item = m_items->item(row);
        if (item->data(DeviceSearchProxy::DeviceIdRole).toInt() == initialDeviceId) {
            setSelection(initialDeviceId, item->text());
            break;
        }
    }
}

DeviceFilter::~DeviceFilter() = default;

int DeviceFilter::deviceId() const
{
    // The id lives in a dynamic property that the constructor always sets.
    return property("deviceId").toInt();
}

void DeviceFilter::setSelection(int deviceId, const QString &label)
{
    setProperty("deviceId", deviceId);
    setText(label + QLatin1Char(' ') + kDownArrowhead);
    setToolTip(plainTextToolTip(label));
}

void DeviceFilter::clear()
{
    setSelection(-1, tr("All devices"));
    // m_changed is called even when the selection was already "All devices".
    if (m_changed)
        m_changed();
}

void DeviceFilter::openPopup()
{
    // Clearing the search text fires textChanged and so refilters, restoring the full list before
    // the current device is looked up in it.
    m_search->clear();
    // The popup is a top-level window, so it is placed in global coordinates just below the button
    // and is at least 360 px wide.
    m_popup->resize(std::max(width(), kPopupMinimumWidth), kPopupHeight);
    m_popup->move(mapToGlobal(QPoint(0, height())));
    const int current = deviceId();
    for (int row = 0; row < m_proxy->rowCount(); ++row) {
        const QModelIndex index = m_proxy->index(row, 0);
        if (index.data(DeviceSearchProxy::DeviceIdRole).toInt() == current) {
            m_results->setCurrentIndex(index);
            m_results->scrollTo(index);
            break;
        }
    }
    m_popup->show();
    m_search->setFocus();
}

void DeviceFilter::refilter(const QString &text)
{
    m_proxy->setFilterText(text);
    // Row 0 is always "All devices": with anything else listed, the first match is preselected.
    const int rows = m_proxy->rowCount();
    if (rows > 0)
        m_results->setCurrentIndex(m_proxy->index(rows > 1 ? 1 : 0, 0));
}

void DeviceFilter::choose(const QModelIndex &proxyIndex)
{
    // An index from another model is rejected, as is an invalid current index when Enter is
    // pressed with nothing current.
    if (!proxyIndex.isValid() || proxyIndex.model() != m_proxy)
        return;
    setSelection(proxyIndex.data(DeviceSearchProxy::DeviceIdRole).toInt(), proxyIndex.data(Qt::DisplayRole).toString());
    m_popup->hide();
    setFocus();
    if (m_changed)
        m_changed();
}

bool DeviceFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent *>(event)->key()) {
        // Down moves focus into the list so the arrow keys navigate it, Escape closes the popup
        // without a change, and Enter chooses the list's current row.
        case Qt::Key_Down:
            m_results->setFocus();
            return true;
        case Qt::Key_Escape:
            m_popup->hide();
            setFocus();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            choose(m_results->currentIndex());
            return true;
        default:
            break;
        }
    }
    // Every other event, and every event of other watched objects, goes to the base class.
    return QPushButton::eventFilter(watched, event);
}
