/*
 * Serves the patch browser's search results as a flat one-column item model, with one extra status
 * row at the end while work runs or after a failure. Client setup, page fetches and patch
 * downloads run as tasks on an AsyncTaskManager. Their finished signals come back to slots that
 * append rows, keep failures and move the state. setState alone adds or removes the status row and
 * starts or stops the spinner timer, whose ticks repaint that row. Row changes are wrapped in
 * Announcing so that fetchMore can refuse to run inside them. In the application's test mode no
 * task is ever started.
 */
#include "loomcrate/browser/loomcratemodel.h"

#include "async/asynctaskmanager.h"
#include "document/loomcratefilemimedata.h"
#include "loomcrate/browser/browsertimings.h"
#include "loomcrate/browser/loomcratetasks.h"
#include "loomcrate/browser/loomcratetexts.h"

#include "zentrelversion.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

// The editor's version as the client's User-Agent names it.
loomcrate::Version editorVersion()
{
    // A missing or non-numeric part converts to 0, so a version string "2.1" gives patch 0.
    const QStringList parts = QString::fromLatin1(kApplicationVersion).split(QLatin1Char('.'));
    loomcrate::Version version;
    version.major = uint16_t(parts.value(0).toUShort());
    version.minor = uint16_t(parts.value(1).toUShort());
    version.patch = uint16_t(parts.value(2).toUShort());
    return version;
}

// Marks the model's own change signals under way, nested ones included.
class Announcing
{
public:
    // Holds a reference to the counter, so it must not outlive it; the count drops again on any
    // exit from the scope, early returns included.
    explicit Announcing(int &depth) : m_depth(depth) { ++m_depth; }
    ~Announcing() { --m_depth; }
    Announcing(const Announcing &) = delete;
    Announcing &operator=(const Announcing &) = delete;

private:
    int &m_depth;
};

bool applicationTestMode()
{
    const QCoreApplication *application = QCoreApplication::instance();
    // Without an application instance the property cannot be read, and the model runs normally.
    return application && application->property("editorUiTestMode").toBool();
}

} // namespace

LoomcrateModel::LoomcrateModel(const QString &serviceAddress, QObject *parent)
    : QAbstractItemModel(parent), m_testMode(applicationTestMode()),
      m_client(std::make_unique<loomcrate::Client>(serviceAddress.toStdString(), "ZentrelEditor", editorVersion(),
                                                   "Varnek")),
      m_taskManager(new AsyncTaskManager(this))
{
    loomcrate::registerLoomcrateMetaTypes();
    qRegisterMetaType<LoomcrateModel::State>("LoomcrateModel::State");
    connect(&m_spinnerTimer, &QTimer::timeout, this, &LoomcrateModel::animate);
}

LoomcrateModel::~LoomcrateModel()
{
    // A queued patch task still delivers -1 to the drag waiting for it. The running task is waited
    // for without handling any other event: the model goes with the browser, often while the
    // window around it is being destroyed, and that window's own pending calls must not run then.
    // The model's slot for the task is never called (its pending call goes with the model).
    m_closing = true;
    m_spinnerTimer.stop();
    m_taskManager->finishWithoutEvents();
    // Deleted here and not by its QObject parent: the parent would delete it only after the
    // members, the client its tasks use included, are already destroyed.
    delete m_taskManager;
    m_taskManager = nullptr;
}

QString LoomcrateModel::lastErrorCause() const
{
    return loomcrateFailureText(m_lastFailure);
}

bool LoomcrateModel::isBusy(State state)
{
    return state == STATE_INITIALIZING || state == STATE_QUERYING || state == STATE_QUERYING_MORE;
}

bool LoomcrateModel::isError(State state)
{
    return state == STATE_INITIALIZING_ERROR || state == STATE_QUERYING_ERROR;
}

// ---- state --------------------------------------------------------------------------------------

void LoomcrateModel::setState(State state)
{
    // The transition is judged by whether the old and new states are busy or errors. n is read
    // before any row change, so it is both where the status row sits and where it is inserted.
    const bool wasBusy = isBusy(m_state);
    const bool busy = isBusy(state);
    const bool wasError = isError(m_state);
    const bool error = isError(state);
    const int n = int(m_patches.size());

    if (wasBusy && !busy)
        m_spinnerTimer.stop();
    {
        const Announcing announcing(m_announcing);
        // The row leaves when leaving busy or leaving error. For example, QUERYING to
        // QUERYING_ERROR removes the spinner row here, and the insert below adds the error row at
        // the same position.
        if (m_statusRow && ((wasError && !error) || (wasBusy && !busy))) {
            beginRemoveRows(QModelIndex(), n, n);
            m_statusRow = false;
            endRemoveRows();
        }
        // Changed between removal and insertion so that data() for the inserted row already
        // answers with the new state's type and text.
        m_state = state;
        if (busy && !wasBusy)
            m_spinnerTimer.start(int(loomcrateBrowserTimings().spinnerPeriod.count()));
        // Busy to busy (QUERYING to QUERYING_MORE, or QUERYING again) leaves the row and the
        // running timer untouched.
        if (!m_statusRow && ((error && !wasError) || (busy && !wasBusy))) {
            beginInsertRows(QModelIndex(), n, n);
            m_statusRow = true;
            endInsertRows();
        }
    }
    // Emitted after the Announcing scope, so this call no longer counts in the depth that
    // fetchMore checks.
    emit stateChanged(state);
}

void LoomcrateModel::animate()
{
    switch (m_spinner) {
    case '-': m_spinner = '\\'; break;
    case '\\': m_spinner = '|'; break;
    case '|': m_spinner = '/'; break;
    default: m_spinner = '-'; break;
    }
    if (m_statusRow) {
        // The status row always sits right after the last patch.
        const QModelIndex row = index(int(m_patches.size()), 0);
        emit dataChanged(row, row);
    }
    emit progressIndicatorUpdated(m_spinner);
}

// ---- initialisation and searches ---------------------------------------------------------------

void LoomcrateModel::initialize(const char *caBundlePath)
{
    if (m_testMode)
        return;
    // Only STATE_NONE or an initialization error start client setup. After a failed page a call
    // retries the stored query; in any other state it does nothing.
    if (m_state != STATE_NONE && m_state != STATE_INITIALIZING_ERROR) {
        if (m_state == STATE_QUERYING_ERROR)
            setQuery(m_params);
        return;
    }
    auto *task = new InitLCClientTask(*m_client, caBundlePath ? QByteArray(caBundlePath) : QByteArray());
    connect(task, &IAsyncTask::finished, this, &LoomcrateModel::onClientInitialized);
    m_taskManager->start(task);
    setState(STATE_INITIALIZING);
}

void LoomcrateModel::onClientInitialized(IAsyncTask *task)
{
    if (m_closing)
        return;
    m_lastError = static_cast<InitLCClientTask *>(task)->result();
    m_lastFailure = static_cast<InitLCClientTask *>(task)->failure();
    if (m_lastError < 0) {
        setState(STATE_INITIALIZING_ERROR);
        return;
    }
    // The platform id found here is forced into every later query by setQuery.
    m_platformId = m_client->platformIdByName(kPlatformName);
    setState(STATE_INITIALIZING_DONE);
    // Searches with whatever params setQueryParams stored before the client was ready.
    setQuery(m_params);
}

void LoomcrateModel::setQuery(const loomcrate::QueryParams &params)
{
    // Before the client is ready, calls are dropped, not queued; only setQueryParams keeps params
    // for later.
    if (m_testMode || m_state == STATE_NONE || m_state == STATE_INITIALIZING || m_state == STATE_INITIALIZING_ERROR)
        return;
    loomcrate::QueryParams stored = params;
    // The caller's platforms and page size are overridden, so every stored query asks for this
    // platform and kPageSize results per page.
    stored.setPlatforms({m_platformId});
    stored.setPerPage(kPageSize);
    m_params = stored;
    const loomcrate::Query query = m_client->query(stored);
    // Each call takes a new number. A newer call made during the wait below bumps it, and this
    // call then gives up.
    const quint64 search = ++m_searches;

    setState(STATE_QUERYING);
    // Completions are handled meanwhile; a search started from one of them is the newer one and
    // stands.
    m_taskManager->waitForAll(false);
    if (search != m_searches || m_closing)
        return;
    // Set again because a completion handled during the wait may have moved the state, for example
    // to IDLING or QUERYING_ERROR.
    setState(STATE_QUERYING);

    {
        const Announcing announcing(m_announcing);
        // The reset drops every patch with its records and images; m_statusRow is untouched, so
        // the spinner row remains as the only row.
        beginResetModel();
        m_patches.clear();
        m_fullRecords.clear();
        m_images.clear();
        m_thumbnails.clear();
        endResetModel();
    }

    m_query = query;
    // Fetches the first page of the new query; its result arrives in onPageFetched.
    queuePage();
}

void LoomcrateModel::setQueryParams(const loomcrate::QueryParams &params)
{
    // Only stores the params; the next successful initialization or retry searches with them.
    m_params = params;
}

void LoomcrateModel::queuePage()
{
    auto *task = new FetchLCPatchPageTask(*m_client, m_query);
    connect(task, &IAsyncTask::finished, this, &LoomcrateModel::onPageFetched);
    m_taskManager->start(task);
}

bool LoomcrateModel::canFetchMore(const QModelIndex &parent) const
{
    // An error state stops automatic fetching; fetchMore itself still accepts QUERYING_ERROR, so
    // an explicit call retries.
    return !parent.isValid() && !m_testMode && m_query.hasMorePages() && m_state != STATE_QUERYING_ERROR;
}

void LoomcrateModel::fetchMore(const QModelIndex &parent)
{
    // Not from a slot of the model's own change signals (a page fetched in answer to the error row
    // appearing would fail and appear again, for good).
    if (parent.isValid() || m_testMode || m_query.isEmpty() || m_announcing)
        return;
    // Only one page at a time: any busy state refuses.
    if (m_state != STATE_IDLING && m_state != STATE_QUERYING_ERROR)
        return;
    auto *task = new FetchLCPatchPageTask(*m_client, m_query);
    connect(task, &IAsyncTask::finished, this, &LoomcrateModel::onPageFetched);
    setState(STATE_QUERYING_MORE);
    m_taskManager->start(task);
}

void LoomcrateModel::onPageFetched(IAsyncTask *task)
{
    if (m_closing)
        return;
    const auto *page = static_cast<FetchLCPatchPageTask *>(task);
    m_lastError = page->result();
    m_lastFailure = page->failure();
    const std::vector<loomcrate::Patch> &patches = page->patches();
    // An empty page counts as an error, leaving the error row shown and canFetchMore false.
    if (m_lastError < 0 || patches.empty()) {
        setState(STATE_QUERYING_ERROR);
        return;
    }
    // n is read while the status row is still present, so new patches go before it. For example,
    // with 20 patches and a page of 10, rows 20–29 are inserted and the status row moves from 20
    // to 30, where setState then removes it.
    const int n = int(m_patches.size());
    {
        const Announcing announcing(m_announcing);
        beginInsertRows(QModelIndex(), n, n + int(patches.size()) - 1);
        m_patches.insert(m_patches.end(), patches.begin(), patches.end());
        for (auto it = page->images().cbegin(); it != page->images().cend(); ++it) {
            // An image already held for a patch id is kept; the first page that brings one wins.
            if (!m_images.contains(it.key()))
                m_images.insert(it.key(), it.value());
        }
        for (auto it = page->thumbnails().cbegin(); it != page->thumbnails().cend(); ++it) {
            if (!m_thumbnails.contains(it.key()))
                m_thumbnails.insert(it.key(), it.value());
        }
        endInsertRows();
    }
    setState(STATE_IDLING);
}

// ---- patches ------------------------------------------------------------------------------------

const loomcrate::Patch *LoomcrateModel::patchAt(const QModelIndex &index) const
{
    // Status rows and indexes of other models give null, which is how callers tell patch rows
    // apart.
    if (!index.isValid() || index.model() != this || index.row() < 0 || index.row() >= int(m_patches.size()))
        return nullptr;
    return &m_patches[size_t(index.row())];
}

bool LoomcrateModel::isPatchRow(const QModelIndex &index) const
{
    return patchAt(index) != nullptr;
}

loomcrate::PatchExtended LoomcrateModel::recordOf(const loomcrate::Patch &patch) const
{
    const auto held = m_fullRecords.constFind(patch.id);
    if (held != m_fullRecords.cend())
        return held.value();
    loomcrate::PatchExtended record;
    // Without a held full record, only the base patch fields are filled; the rest stay default.
    static_cast<loomcrate::Patch &>(record) = patch;
    return record;
}

FetchLCPatchTask *LoomcrateModel::makePatchTask(const QPersistentModelIndex &index, LoomcrateFileMimeData *dragData)
{
    // Precondition: the index is a patch row, since the pointer is dereferenced without a check.
    const loomcrate::Patch &patch = *patchAt(index);
    const auto held = m_fullRecords.constFind(patch.id);
    auto *task = new FetchLCPatchTask(*m_client, patch, held != m_fullRecords.cend() ? &held.value() : nullptr, index,
                                      dragData);
    // When the task manager discards the task, it reports here instead of through finished.
    task->onDiscarded = [this](FetchLCPatchTask *discarded) { onPatchTaskDiscarded(discarded); };
    connect(task, &IAsyncTask::finished, this, &LoomcrateModel::onPatchDownloaded);
    return task;
}

void LoomcrateModel::downloadPatch(const QPersistentModelIndex &index)
{
    const loomcrate::Patch *patch = patchAt(index);
    const bool held = patch && m_fullRecords.contains(patch->id);
    m_lastDownloadFailure.clear();
    if (patch && m_testMode && held) {
        // The model keeps no downloaded files: the record alone.
        emit fileDownloaded(index, 0, recordOf(*patch), QByteArray());
        return;
    }
    if (!patch || m_testMode || m_state == STATE_NONE || m_state == STATE_INITIALIZING_ERROR) {
        // No task starts: the browser that disabled itself for the download is told at once.
        emit fileDownloaded(index, -1, patch ? recordOf(*patch) : loomcrate::PatchExtended(), QByteArray());
        return;
    }
    // The answer arrives as fileDownloaded from onPatchDownloaded or onPatchTaskDiscarded.
    m_taskManager->start(makePatchTask(index, nullptr));
}

LoomcrateFileMimeData *LoomcrateModel::createDragData(const QPersistentModelIndex &index)
{
    const loomcrate::Patch *patch = patchAt(index);
    if (!patch)
        return nullptr;
    const QImage image = data(index, ROLE_IMAGE).value<QImage>();
    const QPixmap thumbnail = data(index, ROLE_THUMBNAIL).value<QPixmap>();
    if (m_testMode) {
        if (!m_fullRecords.contains(patch->id))
            return nullptr;
        auto *dragData = new LoomcrateFileMimeData(image, thumbnail);
        // In test mode a drag is filled at once with the held record, result 0 and no bytes;
        // without a held record there is no drag.
        dragData->deliver(QByteArray(), recordOf(*patch), 0);
        return dragData;
    }
    if (m_state == STATE_NONE || m_state == STATE_INITIALIZING_ERROR)
        return nullptr;
    auto *dragData = new LoomcrateFileMimeData(image, thumbnail);
    m_taskManager->start(makePatchTask(index, dragData));
    // Returned before the download finishes; the task delivers its result into this drag data
    // later.
    return dragData;
}

void LoomcrateModel::onPatchDownloaded(IAsyncTask *task)
{
    const auto *fetch = static_cast<FetchLCPatchTask *>(task);
    // Successful downloads are kept before the early returns below, so data() later returns the
    // full description for drags too.
    if (fetch->result() >= 0)
        m_fullRecords.insert(fetch->patch().id, fetch->patch());
    // A drag's result goes to its drag data, never to fileDownloaded.
    if (fetch->hasDragData() || m_closing)
        return;
    // Copies: a receiver may run an event loop (the window's insert preview does), in which the task
    // manager frees the finished task.
    const QPersistentModelIndex index = fetch->index();
    const loomcrate::result_t result = fetch->result();
    m_lastDownloadFailure = result < 0 ? loomcrateFailureText(fetch->failure()) : QString();
    const loomcrate::PatchExtended patch = fetch->patch();
    const QByteArray data = fetch->data();
    emit fileDownloaded(index, result, patch, data);
}

void LoomcrateModel::onPatchTaskDiscarded(FetchLCPatchTask *task)
{
    // Its drag data already has -1; an activation is answered like a failed download.
    if (!task->hasDragData() && !m_closing) {
        m_lastDownloadFailure.clear();
        emit fileDownloaded(task->index(), -1, task->patch(), QByteArray());
    }
}

// ---- the item model -----------------------------------------------------------------------------

QModelIndex LoomcrateModel::index(int row, int column, const QModelIndex &parent) const
{
    // Any column is accepted because ROLE_TAG reads the column as a category index; rows include
    // the status row.
    if (parent.isValid() || row < 0 || column < 0 || row >= rowCount())
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex LoomcrateModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int LoomcrateModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_patches.size()) + (m_statusRow ? 1 : 0);
}

int LoomcrateModel::columnCount(const QModelIndex &parent) const
{
    // One column whenever there is a row: with none, a list shows no rows at all, the status row
    // of an empty result included.
    if (parent.isValid())
        return 0;
    return rowCount() > 0 ? 1 : 0;
}

Qt::ItemFlags LoomcrateModel::flags(const QModelIndex &index) const
{
    if (isPatchRow(index))
        return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;
    // The status row is enabled but neither selectable nor draggable.
    if (index.isValid() && index.model() == this && index.row() < rowCount())
        return Qt::ItemIsEnabled;
    return Qt::NoItemFlags;
}

QVariant LoomcrateModel::data(const QModelIndex &index, int role) const
{
    // Answered for any index, even an invalid one, so a view can ask for the total without a row.
    if (role == ROLE_TOTAL_ITEMS)
        return m_testMode ? 0 : m_query.total();
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const int row = index.row();
    const bool statusRow = m_statusRow && row == int(m_patches.size());

    if (role == ROLE_TAG) {
        const loomcrate::Patch *patch = patchAt(index);
        if (!patch || size_t(index.column()) >= patch->categories.size())
            return QVariant();
        return QVariant::fromValue(patch->categories[size_t(index.column())]);
    }
    if (index.column() != 0)
        return QVariant();

    if (statusRow) {
        // The error row shows the numeric error code; the cause text comes from lastErrorCause.
        if (role == Qt::DisplayRole)
            return isBusy(m_state) ? QString(QLatin1Char(m_spinner)) : QString::number(m_lastError);
        if (role == ROLE_TYPE)
            return isBusy(m_state) ? int(TYPE_BUSY_INDICATOR) : int(TYPE_QUERYING_ERROR);
        return QVariant();
    }

    const loomcrate::Patch *patch = patchAt(index);
    if (!patch)
        return QVariant();
    const auto full = m_fullRecords.constFind(patch->id);
    const bool held = full != m_fullRecords.cend();
    switch (role) {
    case ROLE_TITLE: return QString::fromStdString(patch->title);
    case ROLE_EXCERPT: return QString::fromStdString(patch->excerpt);
    // Shows the full content once a download has stored the extended record, else the excerpt.
    case ROLE_DESCRIPTION: return QString::fromStdString(held ? full->content : patch->excerpt);
    case ROLE_IMAGE: {
        const auto image = m_images.constFind(patch->id);
        return image != m_images.cend() ? QVariant(image.value()) : QVariant();
    }
    case ROLE_THUMBNAIL: {
        const auto thumbnail = m_thumbnails.constFind(patch->id);
        return thumbnail != m_thumbnails.cend() ? QVariant(thumbnail.value()) : QVariant();
    }
    case ROLE_TYPE: return int(TYPE_ITEM);
    case ROLE_NUM_TAGS: return int(patch->categories.size());
    case ROLE_AUTHOR: return QVariant::fromValue(patch->author);
    case ROLE_PATCH: return QVariant::fromValue(*patch);
    case ROLE_PATCH_EX: return held ? QVariant::fromValue(full.value()) : QVariant();
    default: return QVariant();
    }
}
