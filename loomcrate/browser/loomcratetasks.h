#pragma once

// The result model's background jobs (LoomcrateModel runs them one at a time on its own
// AsyncTaskManager): the client's initialisation, one page of a search with its artwork, and one
// patch's full record with its file. Each keeps its result code (-1 until its body has run) and
// why a failed request failed (failure(): the transport's cause or the service's status). A
// body touches only its task, the client and (page task) the search it was given; the model reads
// the results in its slot connected to finished, on the GUI thread.

#include "async/iasynctask.h"
#include "document/loomcraterecords.h"
#include "loomcrate/client/client.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QPersistentModelIndex>
#include <QPixmap>

#include <functional>
#include <vector>

class LoomcrateFileMimeData;

class InitLCClientTask : public IAsyncTask
{
    Q_OBJECT

public:
    // caBundlePath: UTF-8, empty for the system's trust store.
    InitLCClientTask(loomcrate::Client &client, const QByteArray &caBundlePath);

    loomcrate::result_t result() const { return m_result; }
    const TransportFailure &failure() const { return m_failure; }

protected:
    void execute() override;

private:
    loomcrate::Client &m_client;
    QByteArray m_caBundlePath;
    loomcrate::result_t m_result = -1;
    TransportFailure m_failure;
};

class FetchLCPatchPageTask : public IAsyncTask
{
    Q_OBJECT

public:
    FetchLCPatchPageTask(const loomcrate::Client &client, const loomcrate::Query &query);

    loomcrate::result_t result() const { return m_result; }
    const TransportFailure &failure() const { return m_failure; }
    // The page's patches, titles and excerpts as plain text.
    const std::vector<loomcrate::Patch> &patches() const { return m_patches; }
    // Artwork and thumbnails by patch id, for the patches whose artwork was fetched and read.
    const QHash<int, QImage> &images() const { return m_images; }
    const QHash<int, QPixmap> &thumbnails() const { return m_thumbnails; }

protected:
    void execute() override;

private:
    const loomcrate::Client &m_client;
    loomcrate::Query m_query;
    loomcrate::result_t m_result = -1;
    TransportFailure m_failure;
    std::vector<loomcrate::Patch> m_patches;
    QHash<int, QImage> m_images;
    QHash<int, QPixmap> m_thumbnails;
};

class FetchLCPatchTask : public IAsyncTask
{
    Q_OBJECT

public:
    // held: the full record the model already has, or null. dragData: the drag that waits for the
    // file, or null for an activation; it stays alive until the task has delivered to it, which it
    // does on every path (its body, or discarded).
    FetchLCPatchTask(const loomcrate::Client &client, const loomcrate::Patch &listed,
                     const loomcrate::PatchExtended *held, const QPersistentModelIndex &index,
                     LoomcrateFileMimeData *dragData);

    loomcrate::result_t result() const { return m_result; }
    const TransportFailure &failure() const { return m_failure; }
    const loomcrate::PatchExtended &patch() const { return m_patch; }
    const QByteArray &data() const { return m_data; }
    const QPersistentModelIndex &index() const { return m_index; }
    bool hasDragData() const { return m_forDrag; }

    // Called when the manager drops the task unrun, after it has delivered -1 to its drag data.
    std::function<void(FetchLCPatchTask *task)> onDiscarded;

protected:
    void execute() override;
    void discarded() override;

private:
    const loomcrate::Client &m_client;
    const loomcrate::Patch m_listed;
    const bool m_held;
    QPersistentModelIndex m_index;
    LoomcrateFileMimeData *m_dragData; // null once delivered
    const bool m_forDrag;
    loomcrate::result_t m_result = -1;
    TransportFailure m_failure;
    loomcrate::PatchExtended m_patch;
    QByteArray m_data;
};
