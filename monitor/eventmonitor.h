#pragma once

// The "MIDI Monitor" widget: the probe event groups of probe slot 0 (the pipe selected for
// probing) as a list of rows, a BPM read-out computed from the MIDI Clock messages among them, a
// Clear button and a settings menu (raw display, incoming and outgoing filters, CSV export). The
// main window makes one, gives it its EventModel and the properties model (which names
// parameters), restores and saves its settings (group "event_monitor"), and starts or stops the
// probe of slot 0 on visibilityChanged.
//
// The rows go model -> EventMonitorRowsModel (every group followed by its child rows, as one flat
// list) -> EventMonitorProxyModel (texts, filters, times from the origin) -> the view, a table
// made to look like a fully expanded tree without indentation.
//
// While shown, a timer (period from the monitor clock, 500 ms in the editor) updates the read-out
// and, once the widget is hidden, reports visibilityChanged(false) from the next pass of the event
// loop. File dialogs, message boxes and the filter dialog go through the dialog seam
// (uicommon/dialogs.h). GUI thread only.

#include "monitor/eventmonitorproxymodel.h"
#include "monitor/eventmonitorrowsmodel.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace Ui {
class EventMonitor;
}

class EventModel;
class EventMonitorItemDelegate;
class PipeModel;
class QMenu;
class QSettings;
class QTableView;

class EventMonitor : public QWidget
{
    Q_OBJECT

public:
    explicit EventMonitor(QWidget *parent = nullptr);
    ~EventMonitor() override;

    // The rows to show and the model that names parameters (neither owned; either may be null).
    void setModel(EventModel *model, PipeModel *pipeModel);

    // Reads and writes the group "event_monitor": the widths of the first three columns, the
    // decode flag and the four filter masks.
    void restoreSettings(QSettings *settings);
    void saveSettings(QSettings *settings) const;

    // Times count from selectionTicks, the hub's time when the probed pipe was selected; or again
    // from the hub's own zero. Every row is refreshed.
    void setSelectedPipe(uint32_t selectionTicks);
    void clearSelectedPipe();

    EventMonitorProxyModel &proxy() { return m_proxy; }
    const EventMonitorProxyModel &proxy() const { return m_proxy; }
    EventMonitorRowsModel &rows() { return m_rows; }
    QTableView *view() const;
    // The read-out as shown ("0.0", "125.0").
    QString bpmText() const;

signals:
    void visibilityChanged(bool visible);
    // The user clicked into the monitor.
    void focusGained();

public slots:
    void onDpiChanged(qreal dpi);
    void refreshData();
    void showSettingsMenu();
    void exportCsv();

private slots:
    void promptFilters(bool incoming);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fillSettingsMenu(QMenu *menu);
    void onModelRowsInserted(const QModelIndex &parent, int first, int last);
    bool recordClocksIn(int column, const QModelIndex &parent, int first, int last);
    void recordClock(uint32_t ticks);
    void emptyBpmMeter();
    double currentBpm();
    void onTimer();

    std::unique_ptr<Ui::EventMonitor> m_ui;
    EventMonitorItemDelegate *m_delegate = nullptr; // owned by the view
    QPointer<EventModel> m_model;
    QList<QMetaObject::Connection> m_modelConnections;
    EventMonitorProxyModel m_proxy;
    EventMonitorRowsModel m_rows;

    // The BPM meter: the ticks of recent Clock messages in arrival order, and the wall-clock time
    // (ms since the epoch) when the last one was recorded.
    std::vector<uint32_t> m_clockTicks;
    qint64 m_lastClockMs = 0;
    QTimer m_timer;
    // Whether the view was scrolled to the bottom just before rows were inserted.
    bool m_followBottom = true;
};
