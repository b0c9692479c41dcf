#pragma once

// The panel of the window's "Loomcrate" dock: the user searches the patch-sharing service, scrolls
// through the results (a LoomcrateListView of cards drawn by LoomcrateItemDelegate over a
// LoomcrateModel), drags a patch into the preset or activates one to import it. The window sees it
// as its LoomcrateBrowser: it hands over the CA bundle, restores and saves the sort order
// ("loomcrate/order_by") and imports what patchDownloaded delivers.
//
// The search box takes the syntax of loomcratesearch.h; a click on a card's term searches for that
// term. A status page (loading message, or the error with its "Retry?" link) stands in for the
// search row and the list until the first search runs. Nothing reaches the network before the panel
// is first shown: the first show starts the client's initialisation. GUI thread only.

#include "app/loomcratebrowser.h"
#include "loomcrate/browser/loomcrateitemdelegate.h"
#include "loomcrate/browser/loomcratemodel.h"
#include "loomcrate/browser/loomcratesearch.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QString>

class LoomcrateListView;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

class LoomcratePanel : public LoomcrateBrowser
{
    Q_OBJECT

public:
    using OrderBy = LoomcrateOrderBy;

    // serviceAddress: the service's origin ("https://host[:port]").
    explicit LoomcratePanel(const QString &serviceAddress, QWidget *parent = nullptr);
    // Takes the delegate off the list first, then the model goes (it waits for its running task).
    ~LoomcratePanel() override;

    void setCaBundlePath(const QByteArray &path) override;
    void restoreSettings(QSettings &settings) override;
    void saveSettings(QSettings &settings) override;
    QString lastDownloadFailure() const override;

    LoomcrateModel *model() const { return m_model; }
    LoomcrateItemDelegate *delegate() const { return m_delegate; }
    LoomcrateListView *listView() const { return m_list; }
    const LoomcrateTermsById &idToTaxonomy() const { return m_idToTaxonomy; }
    const LoomcrateIdsBySlug &slugToId() const { return m_slugToId; }

public slots:
    void searchForTag(const loomcrate::TaxonomyInline &tag, LoomcrateItemDelegate::TagType type);
    void resetQuery();
    void onDpiChanged(qreal dpi) override;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void onStateChanged(LoomcrateModel::State state);
    void onProgressIndicatorUpdated(char character);
    void onSearchClicked();
    void onRetryClicked(const QString &link);
    void onRowsInserted(const QModelIndex &parent, int first, int last);
    void onOrderByIndexChanged(int index);
    void onOrderByChanged(LoomcratePanel::OrderBy orderBy);
    void onPatchActivated(const QModelIndex &index);
    void onPatchDownloaded(const QPersistentModelIndex &index, loomcrate::result_t code,
                           const loomcrate::PatchExtended &patch, const QByteArray &data);

private:
    void buildForm();
    int currentOrder() const;
    // New search: the list's selection cleared and scrolled to the top.
    void startSearch(loomcrate::QueryParams params);
    // The status page's error for the model's last failure, with its cause.
    void showErrorPage();

    QVBoxLayout *m_verticalLayoutMain = nullptr;
    QFrame *m_statusFrame = nullptr;
    QVBoxLayout *m_verticalLayout = nullptr;
    QLabel *m_statusLabel = nullptr;
    QHBoxLayout *m_horizontalLayout = nullptr;
    QLineEdit *m_txtSearch = nullptr;
    QPushButton *m_btnSearch = nullptr;
    QLabel *m_orderByLabel = nullptr;
    QComboBox *m_orderBy = nullptr;
    LoomcrateListView *m_list = nullptr;

    LoomcrateItemDelegate *m_delegate = nullptr;
    LoomcrateTermsById m_idToTaxonomy;
    LoomcrateIdsBySlug m_slugToId;
    QByteArray m_caBundlePath;
    LoomcrateModel *m_model = nullptr;
    // Runs from "Retry?" until the error page shows again (loomcrateBrowserTimings().retryShown).
    QElapsedTimer m_retried;
};
