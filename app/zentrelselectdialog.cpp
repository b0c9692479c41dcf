/*
 * Lists the hubs found by scans of the machine's ports and hands the chosen hub's description to
 * the caller. Each scan runs synchronously through the worker, and its finished signal is
 * connected directly, so refreshFinished runs before refresh returns. The first scan lists every
 * hub; later scans apply only the worker's added and removed sets, so each description keeps one
 * stable row. After each scan the single-shot timer schedules the next unless the dialog is
 * closing. Accepting or rejecting runs cleanup, which closes the ports of every hub in the latest
 * scan except the selected one.
 */
#include "app/zentrelselectdialog.h"

#include "device/devicetimeouts.h"
#include "device/icommapi.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

// ---- RefreshWorker --------------------------------------------------------------------------------

RefreshWorker::RefreshWorker(ICommAPI *api) : m_finder(api)
{
    // The finder reports each scan's changes to hubsChanged on this worker, and the destructor
    // detaches it again.
    m_finder.setListener(this);
}

RefreshWorker::~RefreshWorker()
{
    // The finder must not call back into a half-destroyed worker.
    m_finder.setListener(nullptr);
}

void RefreshWorker::hubsChanged(const std::vector<ZentrelFinder::Zentrel> &added,
                                const std::vector<ZentrelFinder::Zentrel> &removed)
{
    m_added = added;
    m_removed = removed;
}

void RefreshWorker::doWork()
{
    // Cleared first, so that added and removed hold only what this scan reports and never the
    // previous scan's.
    m_added.clear();
    m_removed.clear();
    m_finder.findHubs(true);
    // Through the dialog's direct connection, refreshFinished runs inside this emit, before doWork
    // returns.
    emit finished();
}

// ---- ZentrelSelectDialog ----------------------------------------------------------------------------

ZentrelSelectDialog::ZentrelSelectDialog(QWidget *parent, ICommAPI *api, const QByteArray &selected,
                                         bool autoSelectSingle)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint), m_api(api),
      m_worker(api), m_selected(selected), m_autoSelectSingle(autoSelectSingle)
{
    setObjectName(QStringLiteral("ZentrelSelectionDialog"));
    setWindowTitle(tr("Connect"));
    resize(466, 277);

    auto *outer = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    m_statusText = new QLabel(tr("Looking for Zentrel devices..."), this);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("zentrelList"));
    grid->addWidget(m_statusText, 0, 0);
    grid->addWidget(m_list, 1, 0);
    outer->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addItem(new QSpacerItem(131, 31, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_okButton = new QPushButton(tr("OK"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_cancelButton);
    outer->addLayout(buttons);

    // Single-shot: refreshFinished restarts the timer, so scans never overlap and each pause is
    // counted from the end of the previous scan.
    m_refreshTimer.setSingleShot(true);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_okButton, &QPushButton::clicked, this, &ZentrelSelectDialog::ok);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &ZentrelSelectDialog::ok);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &ZentrelSelectDialog::selectionChanged);
    connect(&m_refreshTimer, &QTimer::timeout, this, &ZentrelSelectDialog::refresh);
    // A direct connection: a scan reports back before refresh returns.
    connect(&m_worker, &RefreshWorker::finished, this, &ZentrelSelectDialog::refreshFinished, Qt::DirectConnection);
    connect(this, &QDialog::accepted, this, &ZentrelSelectDialog::cleanup);
    connect(this, &QDialog::rejected, this, &ZentrelSelectDialog::cleanup);

    // The first scan runs inside the constructor; with autoSelectSingle and one hub, accept has
    // already been called when it returns.
    refresh();
    // Sets OK's state for the case where the first scan selected nothing and so no selection
    // signal arrived.
    selectionChanged();
}

ZentrelSelectDialog::~ZentrelSelectDialog()
{
    m_refreshTimer.stop();
}

bool ZentrelSelectDialog::selectedHub(ZentrelFinder::Zentrel &out) const
{
    // Only hubs in the latest scan match, so a listed hub that has gone away and is greyed out
    // returns false.
    if (m_selected.isEmpty())
        return false;
    for (const ZentrelFinder::Zentrel &hub : m_hubs) {
        if (hub.description.toUtf8() == m_selected) {
            out = hub;
            return true;
        }
    }
    return false;
}

QByteArray ZentrelSelectDialog::nameForRow(int row) const
{
    // A reverse lookup over the map; each description is appended once, so a row matches at most
    // one entry.
    for (const auto &[description, listedRow] : m_rows) {
        if (listedRow == row)
            return description;
    }
    return QByteArray();
}

void ZentrelSelectDialog::refresh()
{
    m_refreshTimer.stop();
    m_worker.doWork();
}

void ZentrelSelectDialog::appendRow(const QByteArray &description)
{
    m_list->addItem(QString::fromUtf8(description));
    // Items are never removed, so the index taken at append stays valid; for example, the third
    // hub listed keeps row 2.
    m_rows[description] = m_list->count() - 1;
}

void ZentrelSelectDialog::refreshFinished()
{
    m_hubs = m_worker.finder().hubs();
    if (m_firstRefresh) {
        m_firstRefresh = false;
        for (const ZentrelFinder::Zentrel &hub : m_hubs) {
            const QByteArray description = hub.description.toUtf8();
            // A description that appears twice in one scan gets a single row.
            if (m_rows.count(description))
                continue;
            appendRow(description);
            if (description == m_selected)
                m_list->selectionModel()->select(m_list->model()->index(m_rows[description], 0),
                                                 QItemSelectionModel::Select);
        }
    } else {
        // A description that is already listed was disabled by an earlier removal, so its row is
        // enabled again instead of being duplicated.
        for (const ZentrelFinder::Zentrel &hub : m_worker.added()) {
            const QByteArray description = hub.description.toUtf8();
            const auto it = m_rows.find(description);
            if (it == m_rows.end()) {
                appendRow(description);
            } else if (QListWidgetItem *item = m_list->item(it->second)) {
                item->setFlags(item->flags() | Qt::ItemIsEnabled);
            }
        }
        for (const ZentrelFinder::Zentrel &hub : m_worker.removed()) {
            const auto it = m_rows.find(hub.description.toUtf8());
            if (it == m_rows.end())
                continue;
            if (QListWidgetItem *item = m_list->item(it->second)) {
                // Deselecting fires itemSelectionChanged, which disables OK when no other row
                // remains selected.
                item->setSelected(false);
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            }
        }
    }

    // m_rows counts every hub ever listed, so this test also fires on a later scan; for example, a
    // first scan with 0 hubs and a second with 1 accepts on the second. m_selected is set first,
    // so cleanup leaves that hub's ports open.
    if (m_autoSelectSingle && m_rows.size() == 1) {
        m_selected = m_rows.begin()->first;
        accept();
        return;
    }
    if (!m_rows.empty())
        m_statusText->setText(tr("Select the Zentrel to connect to:"));
    // The early return above and the m_closing flag set in ok both keep a closing dialog from
    // scheduling another scan.
    if (!m_closing)
        m_refreshTimer.start(deviceTimeouts().hubListRefreshMs);
}

void ZentrelSelectDialog::selectionChanged()
{
    m_okButton->setEnabled(!m_list->selectedItems().isEmpty());
}

void ZentrelSelectDialog::ok()
{
    const QModelIndexList selected = m_list->selectionModel()->selectedIndexes();
    // OK is enabled only with a selection; nothing else can choose without one.
    if (selected.isEmpty())
        return;
    // Set before accept so that no scan finishing later restarts the timer.
    m_closing = true;
    m_refreshTimer.stop();
    m_selected = nameForRow(selected.first().row());
    accept();
}

void ZentrelSelectDialog::cleanup()
{
    // On reject, m_selected still holds the description passed to the constructor, so that hub's
    // ports are also left open.
    m_refreshTimer.stop();
    for (const auto &[description, row] : m_rows) {
        if (description == m_selected)
            continue;
        for (const ZentrelFinder::Zentrel &hub : m_hubs) {
            if (hub.description.toUtf8() != description)
                continue;
            if (hub.inputPort.isOpen())
                hub.inputPort.close();
            // A hub that uses one port for both directions closes it only once.
            if (hub.outputPort != hub.inputPort && hub.outputPort.isOpen())
                hub.outputPort.close();
        }
    }
}
