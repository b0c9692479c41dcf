#pragma once

// The item model of the patch browser: a flat list of the patches that match the current search,
// filled page by page, with each patch's artwork, thumbnail and, once fetched, its full record;
// while work is under way or after a failure one status row follows the patches (a spinner, or the
// error the user may click to retry). All network work runs in background tasks on the model's own
// AsyncTaskManager through one loomcrate::Client; the model's lists change only in the tasks'
// completion slots, on the GUI thread.
//
// It also makes the drag data of a patch dragged into the preset (LoomcrateFileMimeData), handed
// over at once while its file arrives later. With the application property "editorUiTestMode" set
// when it is made, the model does no network work at all. GUI thread only.

#include "document/loomcraterecords.h"
#include "loomcrate/client/client.h"
#include "loomcrate/client/queryparams.h"

#include <QAbstractItemModel>
#include <QHash>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QString>
#include <QTimer>

#include <memory>
#include <vector>

class AsyncTaskManager;
class FetchLCPatchTask;
class IAsyncTask;
class LoomcrateFileMimeData;

class LoomcrateModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum State {
        STATE_NONE = 0,
        STATE_INITIALIZING = 1,
        STATE_INITIALIZING_ERROR = 2,
        STATE_INITIALIZING_DONE = 3,
        STATE_QUERYING = 4,
        STATE_QUERYING_MORE = 5,
        STATE_QUERYING_ERROR = 6,
        STATE_IDLING = 7,
    };
    Q_ENUM(State)

    enum Role {
        ROLE_TITLE = 256,
        ROLE_EXCERPT = 257,
        ROLE_DESCRIPTION = 258,
        ROLE_IMAGE = 259,
        ROLE_THUMBNAIL = 260,
        ROLE_TYPE = 261,
        ROLE_TAG = 262,
        ROLE_NUM_TAGS = 263,
        ROLE_AUTHOR = 264,
        ROLE_PATCH = 265,
        ROLE_PATCH_EX = 266,
        ROLE_TOTAL_ITEMS = 267,
    };

    // ROLE_TYPE.
    enum Type {
        TYPE_ITEM = 0,
        TYPE_BUSY_INDICATOR = 1,
        TYPE_QUERYING_ERROR = 2,
    };

    // The platform whose patches the model lists.
    static constexpr const char *kPlatformName = "Zentrel";
    // Patches per page.
    static constexpr unsigned kPageSize = 5;

    // serviceAddress: the service's origin ("https://host[:port]").
    explicit LoomcrateModel(const QString &serviceAddress, QObject *parent = nullptr);
    // Drops the queued tasks (a waiting drag gets -1) and waits for the running one, processing
    // no event meanwhile.
    ~LoomcrateModel() override;

    static bool isBusy(State state);
    static bool isError(State state);

    // Starts the client's initialisation (STATE_NONE, STATE_INITIALIZING_ERROR) with the CA
    // bundle (UTF-8 path; null or empty: the system's trust store), or runs the current search
    // again (STATE_QUERYING_ERROR); nothing in other states.
    void initialize(const char *caBundlePath);
    // A new search with these parameters (the model adds its platform and page size); nothing
    // before the client is initialised.
    void setQuery(const loomcrate::QueryParams &params);
    // The parameters the next search started from them uses (the first search, once initialised).
    void setQueryParams(const loomcrate::QueryParams &params);
    const loomcrate::QueryParams &queryParams() const { return m_params; }

    // Fetches the row's full record and file; fileDownloaded answers, at once with -1 when no task
    // can start (test mode without the record, STATE_NONE, STATE_INITIALIZING_ERROR, not a patch
    // row).
    void downloadPatch(const QPersistentModelIndex &index);
    // Drag data for the row, handed over at once; its file, record and result come later. Null
    // when no task can start. The caller owns it (the drag).
    LoomcrateFileMimeData *createDragData(const QPersistentModelIndex &index);

    State state() const { return m_state; }
    int lastError() const { return m_lastError; }
    // Why the last initialisation or page failed, as a sentence for the user (loomcrateFailureText:
    // the service's address and the cause or status); empty when not known.
    QString lastErrorCause() const;
    // The same for the last activated patch whose download failed (fileDownloaded with a negative
    // code); empty when not known.
    QString lastDownloadFailure() const { return m_lastDownloadFailure; }
    bool isTestMode() const { return m_testMode; }
    int platformId() const { return m_platformId; }
    char spinnerCharacter() const { return m_spinner; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void stateChanged(LoomcrateModel::State state);
    void progressIndicatorUpdated(char character);
    void fileDownloaded(const QPersistentModelIndex &index, loomcrate::result_t code,
                        const loomcrate::PatchExtended &patchEx, const QByteArray &data);

private slots:
    void onClientInitialized(IAsyncTask *task);
    void onPageFetched(IAsyncTask *task);
    void onPatchDownloaded(IAsyncTask *task);
    void animate();

private:
    void setState(State state);
    bool isPatchRow(const QModelIndex &index) const;
    const loomcrate::Patch *patchAt(const QModelIndex &index) const;
    // The full record when held, else the listed record's fields.
    loomcrate::PatchExtended recordOf(const loomcrate::Patch &patch) const;
    FetchLCPatchTask *makePatchTask(const QPersistentModelIndex &index, LoomcrateFileMimeData *dragData);
    void onPatchTaskDiscarded(FetchLCPatchTask *task);
    void queuePage();

    QTimer m_spinnerTimer;
    State m_state = STATE_NONE;
    const bool m_testMode;
    std::unique_ptr<loomcrate::Client> m_client;
    int m_platformId = 0;
    int m_lastError = -1;
    TransportFailure m_lastFailure;
    QString m_lastDownloadFailure;
    loomcrate::QueryParams m_params;
    loomcrate::Query m_query;
    std::vector<loomcrate::Patch> m_patches;
    QHash<int, loomcrate::PatchExtended> m_fullRecords;
    QHash<int, QImage> m_images;
    QHash<int, QPixmap> m_thumbnails;
    AsyncTaskManager *m_taskManager = nullptr; // child; deleted first by the destructor
    char m_spinner = '-';
    // Whether the status row is there: kept apart from the state so that a change of state can
    // remove the row and insert it again around itself.
    bool m_statusRow = false;
    bool m_closing = false;
    // Above 0 while the model's own change signals are under way.
    int m_announcing = 0;
    // Counts the searches started, so that one begun while an earlier one waits takes over.
    quint64 m_searches = 0;
};
