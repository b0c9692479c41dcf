/*
 * Builds the parameter browser dialog. It has a search line, a device filter and a result list
 * backed by ParameterPickerModel. Typing restarts a short timer, and the device filter's change
 * callback calls refreshResults, which pushes the search text and device id into the model and
 * updates the status line. When the model finishes loading, the device filter is rebuilt with the
 * loaded device list. Choosing a protocol and, if needed, one of several bindings stores that
 * binding and accepts the dialog.
 */
#include "catalog/parameterpicker.h"

#include "catalog/bindingdelegate.h"
#include "catalog/devicefilter.h"
#include "catalog/parameterpickermodel.h"

#include "uicommon/settings.h"

#include <QCursor>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kSearchPauseMs = 100; // typing silence before the list is filtered again
const QLatin1String kSettingsGroup("parameterpickerwindow");
const QLatin1String kGeometryKey("geometry");

} // namespace

// The initial device is 0 for RPN, the given product id when not 0, and otherwise -1 for all
// devices.
ParameterPicker::ParameterPicker(const IParameterCatalog *catalog, uint16_t productId, bool ccOnly, QWidget *parent,
                                 bool rpn)
    : QDialog(parent)
    , m_initialDeviceId(rpn ? 0 : (productId != 0 ? int(productId) : -1))
{
    setWindowTitle(tr("Parameter Browser"));
    resize(740, 520);
    setMinimumSize(480, 320);

    m_model = new ParameterPickerModel(catalog, ccOnly, this);

    auto *layout = new QVBoxLayout(this);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("parameterSearch"));
    m_search->setPlaceholderText(tr("Search parameters, synths, manufacturers..."));
    m_search->setClearButtonEnabled(true);
    layout->addWidget(m_search);

    m_deviceRow = new QHBoxLayout;
    m_deviceRow->addWidget(new QLabel(tr("Device:"), this));
    m_deviceFilter = new DeviceFilter(m_model->entries().devices, m_initialDeviceId, this);
    m_deviceRow->addWidget(m_deviceFilter, 1);
    m_clearDevice = new QToolButton(this);
    m_clearDevice->setText(QStringLiteral("x"));
    m_clearDevice->setObjectName(QStringLiteral("clearDevice"));
    m_clearDevice->setToolTip(tr("Clear device filter"));
    m_clearDevice->setAccessibleName(tr("Clear device filter"));
    m_deviceRow->addWidget(m_clearDevice);
    layout->addLayout(m_deviceRow);

    m_results = new QListView(this);
    m_results->setObjectName(QStringLiteral("parameterResults"));
    m_results->setAccessibleName(tr("Parameters; press Enter to choose a protocol"));
    m_results->setMouseTracking(true);
    m_results->setUniformItemSizes(true);
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_results->setModel(m_model);
    // The delegate reports a protocol clicked in a row straight to chooseBinding.
    m_delegate = new BindingDelegate(m_results, [this](int row, const QString &protocol) { chooseBinding(row, protocol); });
    m_results->setItemDelegate(m_delegate);
    layout->addWidget(m_results, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("parameterStatus"));
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    QPushButton *cancel = m_buttons->button(QDialogButtonBox::Cancel);
    cancel->setAutoDefault(false);
    cancel->setDefault(false);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_buttons);

    m_searchTimer = new QTimer(this);
    m_searchTimer->setSingleShot(true);
    m_searchTimer->setInterval(kSearchPauseMs);
    connect(m_searchTimer, &QTimer::timeout, this, &ParameterPicker::refreshResults);
    // Each keystroke restarts the single-shot timer, so a burst of typing filters once, 100 ms
    // after the last key.
    connect(m_search, &QLineEdit::textChanged, m_searchTimer, qOverload<>(&QTimer::start));
    // Enter skips the pause and moves focus to the list, where Enter opens the protocol menu.
    connect(m_search, &QLineEdit::returnPressed, this, [this]() {
        m_searchTimer->stop();
        refreshResults();
        m_results->setFocus();
    });
    connect(m_clearDevice, &QToolButton::clicked, this, [this]() { m_deviceFilter->clear(); });
    // WidgetShortcut limits these to the list having focus, so Enter in the search line keeps its
    // own meaning.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, m_results);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, this, &ParameterPicker::openProtocolMenu);
    }
    connect(m_model, &ParameterPickerModel::loaded, this, &ParameterPicker::onModelLoaded);
    wireDeviceFilter();

    // While the model is still loading, this shows the loading state and disables the list.
    refreshResults();
    m_search->setFocus();
    restoreWindowGeometry();
}

ParameterPicker::~ParameterPicker() = default;

void ParameterPicker::wireDeviceFilter()
{
    m_deviceFilter->setChangeCallback([this]() { refreshResults(); });
}

// DeviceFilter takes its device list only at construction, so the loaded list needs a new widget.
// replaceWidget returns the old layout item, which is deleted along with the old widget. The new
// widget starts without a callback, so it must be wired again. The filter is disabled while
// loading, so reusing the initial id loses no user choice.
void ParameterPicker::onModelLoaded()
{
    auto *replacement = new DeviceFilter(m_model->entries().devices, m_initialDeviceId, this);
    delete m_deviceRow->replaceWidget(m_deviceFilter, replacement);
    delete m_deviceFilter;
    m_deviceFilter = replacement;
    wireDeviceFilter();
    refreshResults();
}

void ParameterPicker::refreshResults()
{
    const bool loading = m_model->isLoading();
    m_deviceFilter->setEnabled(!loading);
    // The clear button is enabled only for a specific selection; RPN (0) counts as one.
    m_clearDevice->setEnabled(!loading && m_deviceFilter->deviceId() >= 0);
    if (loading) {
        m_status->setText(tr("Loading parameters..."));
        m_results->setEnabled(false);
        return;
    }
    m_results->setEnabled(true);
    const int deviceId = m_deviceFilter->deviceId();
    m_model->setFilter(m_search->text(), deviceId);
    const int rows = m_model->rowCount();
    // Making the first row current lets Enter choose from the list at once.
    if (rows > 0)
        m_results->setCurrentIndex(m_model->index(0, 0));
    QString status = rows > 0 ? tr("%1 parameters").arg(rows) : tr("No matching parameters");
    const QString &error = m_model->entries().error;
    // The RPN view does not need the catalog file, so the file error is left out there.
    if (!error.isEmpty() && deviceId != 0) {
        status = error + QStringLiteral(" \u2014 ") +
                 tr("Synth catalog unavailable. Choose Registered Parameters (RPN) for standard controls.");
    }
    m_status->setText(status);
}

void ParameterPicker::openProtocolMenu()
{
    const QModelIndex current = m_results->currentIndex();
    const PickerEntry *entry = current.isValid() ? m_model->entry(current.row()) : nullptr;
    if (!entry)
        return;
    // WA_DeleteOnClose frees each menu once it closes. Every press of Enter builds a fresh one.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("protocolMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int row = current.row();
    for (const QString &protocol : entryProtocols(*entry)) {
        connect(menu->addAction(protocol), &QAction::triggered, this,
                [this, row, protocol]() { chooseBinding(row, protocol); });
    }
    menu->popup(m_results->viewport()->mapToGlobal(m_results->visualRect(current).bottomLeft()));
}

void ParameterPicker::chooseBinding(int row, const QString &protocol)
{
    const PickerEntry *entry = m_model->entry(row);
    if (!entry)
        return;
    QList<QJsonObject> matching;
    for (const QJsonObject &binding : entry->bindings) {
        if (binding.value(QLatin1String("type")).toString() == protocol)
            matching.append(binding);
    }
    if (matching.isEmpty())
        return;
    // A single binding for the protocol is accepted at once. Several bindings get a menu of
    // "protocol msb:lsb (resolution)" entries.
    if (matching.size() == 1) {
        acceptBinding(matching.first());
        return;
    }
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("bindingMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QJsonObject &binding : matching) {
        const QString text = QStringLiteral("%1 %2:%3 (%4)")
                                 .arg(protocol)
                                 .arg(binding.value(QLatin1String("msb")).toInt())
                                 .arg(binding.value(QLatin1String("lsb")).toInt())
                                 .arg(binding.value(QLatin1String("resolution")).toString());
        connect(menu->addAction(text), &QAction::triggered, this, [this, binding]() { acceptBinding(binding); });
    }
    menu->popup(QCursor::pos());
}

void ParameterPicker::acceptBinding(const QJsonObject &binding)
{
    m_chosenBinding = binding;
    accept();
}

// accept, reject and the Escape key all end here, so the geometry is saved however the dialog
// closes.
void ParameterPicker::done(int result)
{
    saveWindowGeometry();
    QDialog::done(result);
}

void ParameterPicker::restoreWindowGeometry()
{
    const auto settings = makeSettings();
    settings->beginGroup(kSettingsGroup);
    const QByteArray geometry = settings->value(kGeometryKey).toByteArray();
    settings->endGroup();
    // With no saved geometry, the dialog takes 80% of the parent window, centred on it. For
    // example, a 1000x800 parent gives 800x640.
    if (restoreGeometry(geometry) || !parentWidget())
        return;
    const QRect window = parentWidget()->window()->geometry();
    QRect placed(0, 0, window.width() * 8 / 10, window.height() * 8 / 10);
    placed.moveCenter(window.center());
    setGeometry(placed);
}

void ParameterPicker::saveWindowGeometry()
{
    const auto settings = makeSettings();
    settings->beginGroup(kSettingsGroup);
    settings->setValue(kGeometryKey, saveGeometry());
    settings->endGroup();
}
