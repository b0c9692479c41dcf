#pragma once

// The device-selection dialog of the connect command: it scans the machine's ports for hubs
// (once when it opens and again a while after each scan ends) and lists every hub it ever found
// by its description. A hub that goes away stays listed, greyed out and deselected, and comes
// back enabled under the same description. With auto-select single, the one hub of the first
// listing is chosen at once, before the dialog would be shown.
//
// RefreshWorker runs one scan with a ZentrelFinder over the window's port layer and keeps what
// came and went. Scans are synchronous on the GUI thread; the pause between two comes from
// deviceTimeouts().hubListRefreshMs. Closing the dialog closes every probed port but the chosen
// hub's, which the connection takes over.

#include "device/zentrelfinder.h"

#include <QByteArray>
#include <QDialog>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

class ICommAPI;
class QLabel;
class QListWidget;
class QPushButton;

class RefreshWorker : public QObject, public ZentrelFinder::IListener
{
    Q_OBJECT

public:
    explicit RefreshWorker(ICommAPI *api);
    ~RefreshWorker() override;

    const ZentrelFinder &finder() const { return m_finder; }
    const std::vector<ZentrelFinder::Zentrel> &added() const { return m_added; }
    const std::vector<ZentrelFinder::Zentrel> &removed() const { return m_removed; }

    void hubsChanged(const std::vector<ZentrelFinder::Zentrel> &added,
                     const std::vector<ZentrelFinder::Zentrel> &removed) override;

public slots:
    // One scan of every port (re-enumerated first); finished follows.
    void doWork();

signals:
    void finished();

private:
    ZentrelFinder m_finder;
    std::vector<ZentrelFinder::Zentrel> m_added;
    std::vector<ZentrelFinder::Zentrel> m_removed;
};

class ZentrelSelectDialog : public QDialog
{
    Q_OBJECT

public:
    // selected: the description of a hub to preselect (empty: none). The constructor scans once
    // and, with autoSelectSingle and exactly one hub, has already accepted when it returns.
    ZentrelSelectDialog(QWidget *parent, ICommAPI *api, const QByteArray &selected, bool autoSelectSingle);
    ~ZentrelSelectDialog() override;

    // The chosen hub's record; false when none was chosen or it was not in the latest scan.
    bool selectedHub(ZentrelFinder::Zentrel &out) const;
    // The description listed in a row; empty for a row not listed.
    QByteArray nameForRow(int row) const;

    QListWidget *list() const { return m_list; }
    QLabel *statusLabel() const { return m_statusText; }
    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    bool isRefreshScheduled() const { return m_refreshTimer.isActive(); }

private slots:
    void refresh();
    void refreshFinished();
    void selectionChanged();
    void ok();
    void cleanup();

private:
    void appendRow(const QByteArray &description);

    ICommAPI *m_api; // not owned
    RefreshWorker m_worker;
    QTimer m_refreshTimer;
    std::map<QByteArray, int> m_rows; // every hub ever listed, never removed
    QByteArray m_selected;
    std::vector<ZentrelFinder::Zentrel> m_hubs; // the latest scan
    bool m_firstRefresh = true;
    bool m_closing = false;
    bool m_autoSelectSingle = false;

    QLabel *m_statusText = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
