/*
 * Hosts the event monitor: a table view over m_proxy, which sits over m_rows, which in turn takes
 * the EventModel given to setModel(). It sets the view up, saves and restores column widths,
 * decoding and filter masks, and offers a settings menu with a filter dialog and CSV export. It
 * also runs a BPM meter: rows inserted into the model are scanned for MIDI Clock messages, their
 * tick timestamps are kept in m_clockTicks, and a timer shows the tempo every read-out period.
 * Until setModel() gives a model, the Clear button and the clock scan do nothing.
 */
#include "monitor/eventmonitor.h"

#include "monitor/eventmodel.h"
#include "monitor/eventmonitorcsv.h"
#include "monitor/eventmonitoritemdelegate.h"
#include "monitor/monitorclock.h"
#include "uicommon/dialogs.h"
#include "uicommon/uiscale.h"

#include "ui_eventmonitor.h"
#include "ui_filterselection.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>

#include <array>

namespace {

// Clock messages seen within the averaging window, at most; the window is 2 s of hub time, far
// fewer at any tempo, so this only bounds a hub that reports one tick for every Clock.
constexpr size_t maxClockEntries = 1 << 16;
// currentBpm() empties the clock list and reports 0 once no Clock has been recorded for this many
// milliseconds.
constexpr qint64 clockTimeoutMs = 2500;
// The averaging window in hub ticks: clocks older than the newest one minus this are dropped
// before the tempo is computed.
constexpr uint32_t clockWindowTicks = 2 * EVENT_TICKS_PER_SECOND;
// The BPM read-out period; monitorClock().timerInterval() turns it into the timer's interval.
constexpr int readOutPeriodMs = 500;

// A cell counts as a Clock only if it holds a midi_event_t that midi_event_is_realtime() accepts
// and whose bytes[1] is 0xF8, the MIDI Timing Clock status; text or other variant types are not
// Clocks.
bool isClock(const QModelIndex &cell)
{
    const QVariant value = cell.data();
    if (value.userType() != qMetaTypeId<midi_event_t>())
        return false;
    const midi_event_t event = value.value<midi_event_t>();
    return midi_event_is_realtime(event) && event.bytes[1] == 0xF8;
}

// The filter dialog's message boxes in the order of the mask bits (midi_event_kind).
std::array<QCheckBox *, MIDI_EVENT_KIND_COUNT> messageBoxes(const Ui::FilterSelection &form)
{
    // Box n stands for mask bit n, so this order must follow midi_event_kind; a box out of place
    // would read and write the wrong bit of the saved masks.
    return {form.cbNoteOn,    form.cbNoteOff,        form.cbChannelPressure, form.cbControlChange,
            form.cbProgramChange, form.cbPitchBend,  form.cbPolyAft,         form.cbSysEx,
            form.cbMTC,       form.cbSPP,            form.cbSongSel,         form.cbTuneReq,
            form.cbClock,     form.cbStart,          form.cbContinue,        form.cbStop,
            form.cbActiveSense, form.cbReset};
}

// Bit 0 of a channel mask is channel 1, bit 15 is channel 16.
std::array<QCheckBox *, 16> channelBoxes(const Ui::FilterSelection &form)
{
    return {form.cbCh1, form.cbCh2,  form.cbCh3,  form.cbCh4,  form.cbCh5,  form.cbCh6,  form.cbCh7,  form.cbCh8,
            form.cbCh9, form.cbCh10, form.cbCh11, form.cbCh12, form.cbCh13, form.cbCh14, form.cbCh15, form.cbCh16};
}

// Used by the dialog's select-all and select-none buttons for either box list.
template <size_t N>
void checkAll(const std::array<QCheckBox *, N> &boxes, bool checked)
{
    for (QCheckBox *box : boxes)
        box->setChecked(checked);
}

} // namespace

EventMonitor::EventMonitor(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::EventMonitor>())
{
    m_ui->setupUi(this);
    // Every child widget present after setupUi reports to eventFilter(), so a mouse click that
    // focuses any of them emits focusGained(); widgets created later are not watched.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    QTableView *view = m_ui->eventView;
    // The chain is model → m_rows → m_proxy → view; m_rows gets its source only in setModel().
    m_proxy.setSourceModel(&m_rows);
    view->setModel(&m_proxy);
    // The delegate is parented to the view, which deletes it.
    m_delegate = new EventMonitorItemDelegate(view);
    view->setItemDelegate(m_delegate);
    // A list of rows that reads like a fully expanded tree without indentation.
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setHighlightSections(false);
    view->setShowGrid(false);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    view->setTabKeyNavigation(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);

    // The scroll position is read before the rows arrive, while the maximum still reflects the old
    // row count; within 3 steps of the bottom counts as following it.
    connect(&m_proxy, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar *bar = m_ui->eventView->verticalScrollBar();
        m_followBottom = bar && bar->value() >= bar->maximum() - 3;
    });
    // After insertion the view jumps to the new bottom only if it was following before, so a user
    // who scrolled up stays put.
    connect(&m_proxy, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_followBottom)
            m_ui->eventView->scrollToBottom();
    });
    // The meter is emptied here as well as through cleared(), because clear() emits nothing on an
    // empty model while the clock list may still hold entries.
    connect(m_ui->clear, &QPushButton::pressed, this, [this] {
        if (!m_model)
            return;
        m_model->clear();
        emptyBpmMeter();
    });
    connect(m_ui->settings, &QPushButton::pressed, this, &EventMonitor::showSettingsMenu);
    connect(&m_timer, &QTimer::timeout, this, &EventMonitor::onTimer);

    m_timer.setInterval(monitorClock().timerInterval(readOutPeriodMs));
    // Applies the initial label width, spacing and row height; the argument is ignored.
    onDpiChanged(0);
}

EventMonitor::~EventMonitor() = default;

QTableView *EventMonitor::view() const { return m_ui->eventView; }

QString EventMonitor::bpmText() const { return m_ui->bpm->text(); }

void EventMonitor::setModel(EventModel *model, PipeModel *pipeModel)
{
    // The previous model's connections go first, so an old model no longer feeds the meter or
    // resets the read-out.
    for (const QMetaObject::Connection &c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    m_model = model;
    if (model) {
        // The read-out shows 0.0 at once instead of waiting for the next timer tick.
        m_modelConnections << connect(model, &EventModel::cleared, this, [this] {
            emptyBpmMeter();
            m_ui->bpm->setText(QStringLiteral("0.0"));
        });
        m_modelConnections << connect(model, &QAbstractItemModel::rowsInserted, this,
                                      &EventMonitor::onModelRowsInserted);
    }
    emptyBpmMeter();
    m_rows.setSourceModel(model);
    m_proxy.setParamNameModel(pipeModel);
    m_followBottom = false;
}

void EventMonitor::setSelectedPipe(uint32_t selectionTicks)
{
    // refreshData() re-reads every proxy row after the origin changes.
    m_proxy.setOrigin(selectionTicks);
    refreshData();
}

void EventMonitor::clearSelectedPipe()
{
    m_proxy.clearOrigin();
    refreshData();
}

void EventMonitor::refreshData() { m_proxy.refreshAllRows(); }

// ---- settings ----

void EventMonitor::restoreSettings(QSettings *settings)
{
    if (!settings)
        return;
    QHeaderView *header = m_ui->eventView->horizontalHeader();
    const char *widthKeys[] = {"event_monitor/timestamp_width", "event_monitor/type_width",
                               "event_monitor/incoming_width"};
    // Only the first three columns are stored; the last one stretches to fill the view.
    for (int column = 0; column < 3; ++column) {
        bool ok = false;
        // The current width is the default, and a stored value that does not convert to an int
        // leaves the column as it is.
        const int width = settings->value(QLatin1String(widthKeys[column]), header->sectionSize(column)).toInt(&ok);
        if (ok)
            header->resizeSection(column, width);
    }
    m_proxy.setDecodeEvents(settings->value(QStringLiteral("event_monitor/decode_events"), true).toBool());
    // A mask of 0 is the default; fillSettingsMenu() treats any nonzero type or channel mask as an
    // active filter.
    m_proxy.setIncomingFilterMask(settings->value(QStringLiteral("event_monitor/incoming_filter_mask"), 0).toUInt());
    // Only the low 16 bits of the stored channel mask are kept.
    m_proxy.setIncomingChannelMask(
        uint16_t(settings->value(QStringLiteral("event_monitor/incoming_ch_mask"), 0).toUInt()));
    m_proxy.setOutgoingFilterMask(settings->value(QStringLiteral("event_monitor/outgoing_filter_mask"), 0).toUInt());
    m_proxy.setOutgoingChannelMask(
        uint16_t(settings->value(QStringLiteral("event_monitor/outgoing_ch_mask"), 0).toUInt()));
}

void EventMonitor::saveSettings(QSettings *settings) const
{
    if (!settings)
        return;
    const QHeaderView *header = m_ui->eventView->horizontalHeader();
    // Keys written inside the "event_monitor" group are the same "event_monitor/..." keys that
    // restoreSettings() reads.
    settings->beginGroup(QStringLiteral("event_monitor"));
    settings->setValue(QStringLiteral("timestamp_width"), header->sectionSize(0));
    settings->setValue(QStringLiteral("type_width"), header->sectionSize(1));
    settings->setValue(QStringLiteral("incoming_width"), header->sectionSize(2));
    // Stored as 1 or 0; restoreSettings() reads it back with toBool().
    settings->setValue(QStringLiteral("decode_events"), uint(m_proxy.decodeEvents() ? 1 : 0));
    settings->setValue(QStringLiteral("incoming_filter_mask"), uint(m_proxy.incomingFilterMask()));
    settings->setValue(QStringLiteral("incoming_ch_mask"), uint(m_proxy.incomingChannelMask()));
    settings->setValue(QStringLiteral("outgoing_filter_mask"), uint(m_proxy.outgoingFilterMask()));
    settings->setValue(QStringLiteral("outgoing_ch_mask"), uint(m_proxy.outgoingChannelMask()));
    settings->endGroup();
}

// ---- menu, filters, export ----

void EventMonitor::fillSettingsMenu(QMenu *menu)
{
    QAction *raw = menu->addAction(QStringLiteral("&Raw Display"));
    raw->setCheckable(true);
    // Raw display is the inverse of decoding, so the action is checked while decoding is off.
    raw->setChecked(!m_proxy.decodeEvents());
    connect(raw, &QAction::triggered, this, [this](bool checked) { m_proxy.setDecodeEvents(!checked); });

    QAction *incoming = menu->addAction(QStringLiteral("&Incoming Filters..."));
    incoming->setCheckable(true);
    // The check mark only shows whether a filter is active; triggering always opens the dialog,
    // whatever the toggled state.
    incoming->setChecked(m_proxy.incomingFilterMask() != 0 || m_proxy.incomingChannelMask() != 0);
    connect(incoming, &QAction::triggered, this, [this] { promptFilters(true); });

    QAction *outgoing = menu->addAction(QStringLiteral("&Outgoing Filters..."));
    outgoing->setCheckable(true);
    outgoing->setChecked(m_proxy.outgoingFilterMask() != 0 || m_proxy.outgoingChannelMask() != 0);
    connect(outgoing, &QAction::triggered, this, [this] { promptFilters(false); });

    menu->addSeparator();
    QAction *csv = menu->addAction(QStringLiteral("Export as &CSV..."));
    connect(csv, &QAction::triggered, this, &EventMonitor::exportCsv);
}

void EventMonitor::showSettingsMenu()
{
    // The menu lives on the stack and exec() blocks, so its actions and their connections end when
    // this returns.
    QMenu menu(this);
    fillSettingsMenu(&menu);
    QPushButton *button = m_ui->settings;
    menu.exec(button->mapToGlobal(button->rect().bottomLeft()));
}

void EventMonitor::promptFilters(bool incoming)
{
    QDialog dialog(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog.setModal(true);
    Ui::FilterSelection form;
    form.setupUi(&dialog);
    const auto messages = messageBoxes(form);
    const auto channels = channelBoxes(form);
    const uint32_t typeMask = incoming ? m_proxy.incomingFilterMask() : m_proxy.outgoingFilterMask();
    const uint16_t channelMask = incoming ? m_proxy.incomingChannelMask() : m_proxy.outgoingChannelMask();
    // Box n is checked when bit n of the current mask is set.
    for (size_t bit = 0; bit < messages.size(); ++bit)
        messages[bit]->setChecked(typeMask >> bit & 1);
    for (size_t bit = 0; bit < channels.size(); ++bit)
        channels[bit]->setChecked(channelMask >> bit & 1);
    // The lambdas capture the local arrays by reference; their connections use dialog as context,
    // which is destroyed at the end of this function along with the arrays.
    connect(form.btnSelectAllCh, &QPushButton::pressed, &dialog, [&channels] { checkAll(channels, true); });
    connect(form.btnSelectNoCh, &QPushButton::pressed, &dialog, [&channels] { checkAll(channels, false); });
    connect(form.btnSelectAllMsg, &QPushButton::pressed, &dialog, [&messages] { checkAll(messages, true); });
    connect(form.btnSelectNoMsg, &QPushButton::pressed, &dialog, [&messages] { checkAll(messages, false); });

    // A rejected dialog leaves both masks unchanged.
    if (dialogs().exec(&dialog) != QDialog::Accepted)
        return;
    uint32_t newTypeMask = 0;
    uint16_t newChannelMask = 0;
    for (size_t bit = 0; bit < messages.size(); ++bit)
        newTypeMask |= uint32_t(messages[bit]->isChecked()) << bit;
    for (size_t bit = 0; bit < channels.size(); ++bit)
        newChannelMask |= uint16_t(uint16_t(channels[bit]->isChecked()) << bit);
    if (incoming) {
        m_proxy.setIncomingFilterMask(newTypeMask);
        m_proxy.setIncomingChannelMask(newChannelMask);
    } else {
        m_proxy.setOutgoingFilterMask(newTypeMask);
        m_proxy.setOutgoingChannelMask(newChannelMask);
    }
}

void EventMonitor::exportCsv()
{
    const QString path = dialogs().saveFileName(this, QStringLiteral("Export as CSV..."), QString(),
                                                QStringLiteral("CSV files (*.csv)"));
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        showCritical(this, QStringLiteral("Error"),
                     QStringLiteral("File %1 couldn't be opened for writing!").arg(QDir::toNativeSeparators(path)));
        return;
    }
    // The CSV is written from m_proxy, so it follows the proxy's rows and presentation rather than
    // the raw model.
    const bool written = writeEventCsv(file, m_proxy);
    // close() flushes buffered data, so write errors from the flush show up in the error() check
    // after it.
    file.close();
    // A full disk would otherwise leave a cut-off file behind as if the export had worked.
    if (!written || file.error() != QFileDevice::NoError)
        showCritical(this, QStringLiteral("Error"),
                     QStringLiteral("File %1 couldn't be written!").arg(QDir::toNativeSeparators(path)));
}

// ---- BPM meter ----

void EventMonitor::onModelRowsInserted(const QModelIndex &parent, int first, int last)
{
    // Clocks that a pipe sent shadow the ones that came in.
    if (!recordClocksIn(EventModel::OutgoingColumn, parent, first, last))
        recordClocksIn(EventModel::IncomingColumn, parent, first, last);
}

// Scans rows first to last under parent in one column, plus every child row of each group row
// scanned, and returns whether any Clock was recorded. When parent is a group (new child rows),
// each cell is itself a child, index() gives no children under it, and the inner loop ends at
// once.
bool EventMonitor::recordClocksIn(int column, const QModelIndex &parent, int first, int last)
{
    if (!m_model)
        return false;
    const EventModel &model = *m_model;
    bool found = false;
    for (int row = first; row <= last; ++row) {
        const QModelIndex cell = model.index(row, column, parent);
        if (!cell.isValid())
            continue;
        if (isClock(cell)) {
            // The tick count comes from the same row's Timestamp column, which EventModel returns
            // as a uint.
            recordClock(model.index(row, EventModel::TimestampColumn, parent).data().toUInt());
            found = true;
        }
        // EventModel's index() accepts any column of a group row as parent and returns an invalid
        // index past the last child, which ends this loop. A group's first child is already
        // covered by the group row's Outgoing cell.
        for (int child = 0;; ++child) {
            const QModelIndex childCell = model.index(child, column, cell);
            if (!childCell.isValid())
                break;
            if (isClock(childCell)) {
                recordClock(model.index(child, EventModel::TimestampColumn, cell).data().toUInt());
                found = true;
            }
        }
    }
    return found;
}

void EventMonitor::recordClock(uint32_t ticks)
{
    // Once 65536 entries are held, the oldest 32768 are erased in one step rather than one per
    // Clock.
    if (m_clockTicks.size() >= maxClockEntries)
        m_clockTicks.erase(m_clockTicks.begin(), m_clockTicks.begin() + long(maxClockEntries / 2));
    m_clockTicks.push_back(ticks);
    // This timestamp drives the timeout check in currentBpm().
    m_lastClockMs = monitorClock().nowMs();
}

void EventMonitor::emptyBpmMeter()
{
    m_clockTicks.clear();
    m_lastClockMs = 0;
}

double EventMonitor::currentBpm()
{
    // After 2500 ms without a Clock, the list is emptied and the read-out drops to 0.
    if (monitorClock().nowMs() - m_lastClockMs >= clockTimeoutMs) {
        m_clockTicks.clear();
        return 0;
    }
    if (m_clockTicks.size() < 2)
        return 0;
    const uint32_t last = m_clockTicks.back();
    // Until the newest tick passes the window length, nothing is old enough to drop. For example,
    // with the newest tick at 5 s of ticks, the threshold is 3 s of ticks.
    if (last > clockWindowTicks) {
        // Drop the entries from before the window: the first one not below the threshold, by
        // bisection over the list (ascending as the hub reports it).
        const uint32_t threshold = last - clockWindowTicks;
        size_t lo = 0;
        size_t hi = m_clockTicks.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (m_clockTicks[mid] < threshold)
                lo = mid + 1;
            else
                hi = mid;
        }
        m_clockTicks.erase(m_clockTicks.begin(), m_clockTicks.begin() + long(lo));
    }
    // At least two clocks with distinct ticks are needed; equal first and last ticks would make
    // the mean interval zero.
    if (m_clockTicks.size() < 2 || m_clockTicks.front() == last)
        return 0;
    // The mean interval in seconds is the span divided by the gap count. For example, 25 clocks
    // spanning 0.5 s give 0.5 / 24 s, and 2.5 divided by that is 120 BPM.
    const double meanInterval = double(last - m_clockTicks.front())
                                / ((double(m_clockTicks.size()) - 1) * double(EVENT_TICKS_PER_SECOND));
    return 2.5 / meanInterval; // 60 s / 24 clocks a quarter note / the mean interval in seconds
}

void EventMonitor::onTimer()
{
    // One decimal place; the label is touched only when the text changes.
    const QString text = QString::number(currentBpm(), 'f', 1);
    if (m_ui->bpm->text() != text)
        m_ui->bpm->setText(text);
    // The single-shot tick set up by hideEvent() lands here while hidden and reports the hiding
    // once.
    if (!isVisible())
        emit visibilityChanged(false);
}

// ---- widget ----

bool EventMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // Only focus gained by a mouse click counts; keyboard or programmatic focus emits nothing.
    if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
        emit focusGained();
    return QWidget::eventFilter(watched, event);
}

void EventMonitor::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Restores repeating mode, which hideEvent() may have switched to single-shot.
    m_timer.setSingleShot(false);
    m_timer.start(monitorClock().timerInterval(readOutPeriodMs));
    emit visibilityChanged(true);
}

void EventMonitor::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // One last tick from the event loop reports the hiding, unless the monitor is shown again
    // before it runs.
    m_timer.setSingleShot(true);
    // A zero interval fires on the next event-loop pass; a showEvent() before then restarts the
    // timer as repeating, so no hiding is reported.
    m_timer.start(0);
}

void EventMonitor::onDpiChanged(qreal)
{
    // The 4-pixel spacing and row padding scale with effectiveDpi().
    const double scale = effectiveDpi(nullptr);
    const QFontMetrics metrics(m_ui->eventView->font());
    // The BPM label is kept wide enough for "120.0" in the view's font, so the layout does not
    // shift as the value changes.
    m_ui->bpm->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("120.0")));
    m_ui->bpm->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_ui->verticalLayout->setSpacing(int(4.0 * scale));
    // Every row is one line of text high.
    m_ui->eventView->verticalHeader()->setDefaultSectionSize(metrics.height() + int(4.0 * scale));
}
