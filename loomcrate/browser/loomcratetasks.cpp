/*
 * Runs the bodies of the model's three background jobs. The first starts the client with its CA
 * path. The second fetches one search page, then downloads and decodes each patch's artwork. The
 * third completes a patch's record and downloads its first file. Each body writes only its own
 * task's fields, which the header's getters expose once it has finished. The patch task may carry
 * drag data. It clears its pointer before delivering to it, so whichever of execute and discarded
 * comes second finds nothing left to deliver.
 */
#include "loomcrate/browser/loomcratetasks.h"

#include "document/loomcratefilemimedata.h"
#include "loomcrate/browser/htmltoplaintext.h"
#include "loomcrate/browser/loomcrateimages.h"
#include "loomcrate/browser/loomcratetexts.h"
#include "loomcrate/client/mapping.h"

#include <QUrl>

#include <algorithm>

namespace {

// Caps the up-front reservation whatever per-page value the parameters carry. For example, a
// per-page of 500 reserves 100.
constexpr size_t kMaxPageReserve = 100;

// The size is narrowed to int. The bytes come from downloadFile, whose body the transport bounds
// by kMaxBodyBytes.
QByteArray toByteArray(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

} // namespace

// ---- InitLCClientTask ---------------------------------------------------------------------------

InitLCClientTask::InitLCClientTask(loomcrate::Client &client, const QByteArray &caBundlePath)
    : m_client(client), m_caBundlePath(caBundlePath)
{
}

// An empty path becomes null, which the client reads as the system's trust store. Otherwise
// constData points into m_caBundlePath for the call only, since init copies the text into its
// settings.
void InitLCClientTask::execute()
{
    m_result = m_client.init(m_caBundlePath.isEmpty() ? nullptr : m_caBundlePath.constData(), &m_failure);
}

// ---- FetchLCPatchPageTask -----------------------------------------------------------------------

FetchLCPatchPageTask::FetchLCPatchPageTask(const loomcrate::Client &client, const loomcrate::Query &query)
    : m_client(client), m_query(query)
{
}

// A failed page leaves m_patches empty and m_result negative. A patch whose artwork is empty,
// invalid, refused or undecodable just gets no image, so images() may hold fewer entries than
// patches().
void FetchLCPatchPageTask::execute()
{
    m_patches.clear();
    // The page size (10 when unset) is the model's own; bounded all the same.
    m_patches.reserve(std::min<size_t>(m_query.parameters().perPage(), kMaxPageReserve));
    // m_query is a copy of the handle, but copies share state, so the page counter advances for
    // the model's query too.
    m_result = m_query.fetchNextPage(&m_failure);
    if (m_result < 0)
        return;
    m_patches = m_query.results();

    for (const loomcrate::Patch &patch : m_patches) {
        const QString text = QString::fromStdString(patch.artwork);
        // TolerantMode accepts unencoded characters such as spaces. toEncoded then sends the fully
        // percent-encoded form, which the transport passes on unchanged.
        const QUrl url(text, QUrl::TolerantMode);
        if (text.isEmpty() || !url.isValid())
            continue;
        std::vector<uint8_t> bytes;
        // Artwork outside the service is refused by the client (-4).
        if (m_client.downloadFile(bytes, url.toEncoded(QUrl::FullyEncoded).toStdString()) < 0)
            continue;
        const QImage image = decodeLoomcrateArtwork(toByteArray(bytes));
        if (image.isNull())
            continue;
        // Keyed by patch id, so of two patches with the same id the later one's image stays.
        m_images.insert(patch.id, image);
        m_thumbnails.insert(patch.id, makeLoomcrateThumbnail(image));
    }

    // Converted in the task's own copy, so the query's results keep the service's original text.
    for (loomcrate::Patch &patch : m_patches) {
        patch.title = htmlToPlainText(patch.title);
        patch.excerpt = htmlToPlainText(patch.excerpt);
    }
}

// ---- FetchLCPatchTask ---------------------------------------------------------------------------

FetchLCPatchTask::FetchLCPatchTask(const loomcrate::Client &client, const loomcrate::Patch &listed,
                                   const loomcrate::PatchExtended *held, const QPersistentModelIndex &index,
                                   LoomcrateFileMimeData *dragData)
    : m_client(client), m_listed(listed), m_held(held != nullptr), m_index(index), m_dragData(dragData),
      m_forDrag(dragData != nullptr)
{
    // With a held full record the request is skipped. Otherwise only the listed fields are sliced
    // into m_patch, and the extended ones wait for getPatch.
    if (held)
        m_patch = *held;
    else
        static_cast<loomcrate::Patch &>(m_patch) = listed;
}

// m_result ends as the code of the last stage that ran: 0 for a held record, the getPatch code, -4
// when there is no file, or the download's code. On a getPatch failure m_patch keeps the listed
// fields, since getPatch changes its output only on success.
void FetchLCPatchTask::execute()
{
    if (m_held) {
        m_result = 0;
    } else {
        m_result = m_client.getPatch(m_patch, m_listed, &m_failure);
        if (m_result >= 0)
            m_patch.content = htmlToPlainText(m_patch.content);
    }

    if (m_result >= 0) {
        if (m_patch.files.empty()) {
            // Nothing to insert: the drop and the activation report it.
            m_result = -4;
        } else {
            // Only the first file is downloaded; any others are ignored.
            const loomcrate::File &file = m_patch.files.front();
            std::vector<uint8_t> bytes;
            // The announced size is the service's word: room for it only within what a download
            // may bring at all.
            if (file.filesize > 0 && size_t(file.filesize) <= loomcrate::kMaxBodyBytes)
                bytes.reserve(size_t(file.filesize));
            m_result = m_client.downloadFile(bytes, file.url, &m_failure);
            // Copied on failure as well. downloadFile clears the bytes first, so m_data is then
            // empty.
            m_data = toByteArray(bytes);
        }
    }

    if (m_dragData) {
        // The last touch of the drag data: once delivered, its owner may free it.
        LoomcrateFileMimeData *dragData = m_dragData;
        m_dragData = nullptr;
        // Failure text is built only for a negative result. With the -4 for no file, m_failure was
        // never filled.
        dragData->deliver(m_data, m_patch, m_result, m_result < 0 ? loomcrateFailureText(m_failure) : QString());
    }
}

// Runs instead of execute. The result is forced to -1 and the data emptied, so readers of the task
// see a failure. The drag still gets its single delivery, with no cause text, before onDiscarded
// is called.
void FetchLCPatchTask::discarded()
{
    m_result = -1;
    m_data.clear();
    if (m_dragData) {
        LoomcrateFileMimeData *dragData = m_dragData;
        m_dragData = nullptr;
        dragData->deliver(QByteArray(), m_patch, -1);
    }
    if (onDiscarded)
        onDiscarded(this);
}
