// Inserting and appending presets: every path reads the incoming preset into a staging document,
// shows it in the insert preview and, when the user accepts it, inserts it into the document;
// also the preset files dropped on the window.
//
// A staging document owns its undo stack: the shared pointer that holds the document deletes the
// stack with it, after the stack's commands (which point into the document) are gone.

#include "app/zentrel_editor.h"

#include "app/editortelemetry.h"
#include "app/loomcratebrowser.h"
#include "app/presetfiles.h"
#include "app/telemetryevent.h"
#include "document/pipelinemodel.h"
#include "document/loomcratedownloadfailure.h"
#include "document/presetinsert.h"
#include "uicommon/dialogs.h"
#include "uicommon/displayflags.h"
#include "uicommon/userfile.h"
#include "views/insertpreview.h"
#include "views/pipelineview.h"

#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QMimeData>
#include <QUndoStack>
#include <QUrl>

namespace {

// Edits the insert preview allows on its document: changing and removing pipes and comments,
// parameters and mappings, adding comments; no moves and no new pipes.
constexpr uint32_t kPreviewEdits =
    PipelineModel::EDIT_CHANGE | PipelineModel::EDIT_PARAMETERS | PipelineModel::EDIT_ADD_COMMENT;

// What the usage record gets for a preset that could not be read.
constexpr int kReadFailed = -1;

} // namespace

// ---- the staging document -----------------------------------------------------------------------

QSharedPointer<PipelineModel> zentrel_editor::newInsertStagingModel()
{
    // The undo stack gets no parent here. Only the deleter below frees it, so it lives exactly as
    // long as the staging document.
    auto *stack = new QUndoStack;
    PipelineModel *model = createStagingModel(stack);
    // The shared pointer is the one owner of both.
    model->setParent(nullptr);
    model->setCommentCapacity(kCommentCapacity);
    // Runs when the last copy of the pointer is released. Callers can keep a copy past the
    // preview, so this may happen well after this function returns. clear() runs while the
    // document still exists, and the stack is deleted only after the document.
    return QSharedPointer<PipelineModel>(model, [stack](PipelineModel *document) {
        stack->clear();
        delete document;
        delete stack;
    });
}

InsertPreview *zentrel_editor::insertPreview() const
{
    // Non-null only while showInsertPreview runs. The member points at that call's stack-allocated
    // preview and is reset to null before the preview goes out of scope.
    return qobject_cast<InsertPreview *>(m_insertPreview.data());
}

uint16_t zentrel_editor::insertPipeCapacity() const
{
    // The capacity given to insertPreset. A hub in sync caps it at its own pipe count; otherwise
    // the document's full kPipeSlots applies.
    return m_sync.isInSync() ? m_sync.maxPipeCount() : PipelineModel::kPipeSlots;
}

// ---- the preview --------------------------------------------------------------------------------

void zentrel_editor::showInsertPreview(QSharedPointer<PipelineModel> *model, int source, bool append,
                                       const QSharedPointer<PipelineModel> &staging, const QString &title,
                                       uint16_t freePipes, uint16_t freeMappings,
                                       const loomcrate::PatchExtended *patch, const QImage &image)
{
    // Reset first so every early return leaves the caller's pointer empty. Callers read an empty
    // pointer as nothing accepted.
    if (model)
        model->reset();
    // With no staging document or no main document there is nothing to preview, and the caller's
    // pointer stays empty.
    if (!staging || !m_document)
        return;
    // The staging document only allows the kPreviewEdits set while it is in the preview.
    staging->setAllowedEdits(kPreviewEdits);

    const QList<QAction *> zoomActions = {ui->action50,  ui->action75,  ui->action100, ui->action125,
                                          ui->action150, ui->action175, ui->action200};
    const QList<QAction *> noteActions = {ui->actionNoteNumber, ui->actionMiddleC_C3, ui->actionMiddleC_C4,
                                          ui->actionMiddleC_C5};
    // The hub's sync state when the preview opens. If the hub was in sync then, an accept counts
    // only if it is still in sync when the preview closes.
    const bool inSyncAtOpen = m_sync.isInSync();
    // Tells a replaced or deleted document from the one the preview was checked against.
    const QPointer<PipelineModel> main(m_document);

    // The preview is a local object. It exists only for this call, and runWindow must return
    // before it is destroyed.
    InsertPreview preview(zoomActions, noteActions, this, this, staging.data(), m_document, staging->undoStack(),
                          freePipes, freeMappings, patch, image, inSyncAtOpen, this, Qt::Window);
    m_insertPreview = &preview;
    // Deleting the main document closes the preview. The accepted test below then fails because
    // main is null.
    connect(m_document, &QObject::destroyed, &preview, &QWidget::close);

    const QString verb = append ? tr("Append") : tr("Insert");
    // For example, append with title "PAD" gives "Append PAD..." and an OK button labelled
    // "Append".
    preview.setWindowTitle(QStringLiteral("%1 %2...").arg(verb, title));
    preview.setOkButtonText(verb);

    PipeModel *properties = preview.propertiesModel();
    // These signals report only changes. The current status and version are pushed by hand just
    // below so the properties model starts in step.
    connect(&m_sync, &ZentrelSync::statusChanged, properties, &PipeModel::onSyncStatusChanged);
    connect(staging.data(), &PipelineModel::versionChanged, properties, &PipeModel::onDocumentVersionChanged);
    // The preview is the receiver, so this connection ends when the preview is destroyed at the
    // end of the call.
    connect(this, &zentrel_editor::dpiChanged, &preview, &InsertPreview::onDpiChanged);
    properties->onSyncStatusChanged(m_sync.status());
    properties->onDocumentVersionChanged(staging->version());
    // A hub in its bootloader accepts no preset data, so the preview opens with insertion blocked.
    if (m_sync.status() == ZentrelSync::STATUS_FIRMWARE_UPGRADE)
        preview.blockInsertion();

    dialogs().runWindow(&preview);

    // Realigns the tooltip action's check state with tooltipsEnabled() once the preview has
    // closed.
    ui->actionShowTooltips->setChecked(tooltipsEnabled());
    // All three conditions must hold. Example: the preview opens with the hub in sync, the hub
    // drops out, and the user presses Insert. inSyncAtOpen is true but isInSync() is false, so the
    // insert is refused.
    const bool accepted = preview.accepted() == 1 && main && main.data() == m_document &&
                          (!inSyncAtOpen || m_sync.isInSync());
    const InsertPreview::Counters &counters = preview.counters();
    // Recorded for every preview, accepted or not, with the preview's merge and naming counters.
    m_telemetry->record(TelemetryEvent::insertPreview(source, accepted ? 1 : 0, uint32_t(counters.mergeDialogs),
                                                      uint32_t(counters.mergesAccepted),
                                                      uint32_t(counters.mainNamesChosen),
                                                      uint32_t(counters.previewedNamesChosen)));
    // Cleared before the preview is destroyed, so insertPreview() never returns a dangling
    // pointer.
    m_insertPreview = nullptr;
    // An accepted but empty staging document is not handed over. The caller then sees an empty
    // pointer and reports nothing loaded.
    if (accepted && !staging->isEmpty() && model)
        *model = staging;
}

void zentrel_editor::loadForInsert(QSharedPointer<PipelineModel> *model, const QString &path, int source,
                                   bool append, const QString &title)
{
    if (model)
        model->reset();
    QFile file(path);
    QString reason;
    // An unopenable file is reported with its reason and leaves the caller's pointer empty.
    if (!openUserFile(file, &reason)) {
        showCritical(this, tr("Error"), userFileOpenErrorText(path, reason));
        return;
    }
    QSharedPointer<PipelineModel> staging = newInsertStagingModel();
    QString error;
    // The path's suffix picks the reader: preset JSON or the binary preset stream.
    const bool read = readPresetData(staging.data(), &file, hasJsonSuffix(path), &error);
    file.close();
    if (!read) {
        showLoadError(path, error);
        // Dropping the only copy frees the staging document and its undo stack through the deleter
        // right away.
        staging.reset();
        // A failed read is still recorded, with kReadFailed in place of the accept flag.
        m_telemetry->record(TelemetryEvent::insertPreview(source, kReadFailed, 0, 0, 0, 0));
        return;
    }
    if (!m_document)
        return;
    // The preview checks the incoming preset against the main document's free pipes and free
    // mappings.
    showInsertPreview(model, source, append, staging, title, m_document->pipeHeap().freeCount(),
                      uint16_t(m_document->mappings().freeCount()), nullptr, QImage());
}

bool zentrel_editor::insertFileAt(const QString &path, const QModelIndex &index)
{
    if (!m_document)
        return false;
    // Appends when there is no index or the index is the last row. Example: a document with 5 rows
    // and index row 4 gives append.
    const bool append = !index.isValid() || m_document->rowCount() - 1 == index.row();
    QSharedPointer<PipelineModel> staging;
    loadForInsert(&staging, path, SOURCE_FILE, append, QFileInfo(path).completeBaseName());
    // m_document is tested again after the preview, which can close because the main document was
    // deleted.
    const int result = staging && m_document ? m_document->insertPreset(insertPipeCapacity(), index, staging.data())
                                             : PipelineModel::INSERT_NOTHING_LOADED;
    reportInsertResult(result);
    // True once the preview handed back a non-empty preset, whatever insertPreset returned for it.
    return result != PipelineModel::INSERT_NOTHING_LOADED;
}

// ---- IModelDataProvider -------------------------------------------------------------------------

QString zentrel_editor::chooseOpenFileName()
{
    QString path;
    // A cancelled choice gives an empty path, which every caller treats as nothing to do.
    if (!chooseFileName(false, true, path, 1))
        return {};
    return path;
}

void zentrel_editor::loadPresetData(QSharedPointer<PipelineModel> *model, int source, bool append, QIODevice *device,
                                    const QString &title, uint16_t freePipes, uint16_t freeMappings,
                                    const loomcrate::PatchExtended *patch, const QImage &image)
{
    if (model)
        model->reset();
    // Only an open, readable device is read; otherwise the caller's pointer stays empty.
    if (!device || !device->isOpen() || !(device->openMode() & QIODevice::ReadOnly))
        return;
    QSharedPointer<PipelineModel> staging = newInsertStagingModel();
    // A preset file (the context menu's Insert from File) is read by its name, as every file
    // command reads it: preset JSON or the binary preset stream. Other devices hold the stream.
    const auto *file = qobject_cast<const QFileDevice *>(device);
    const QString path = file ? userFilePath(*file) : QString();
    QString error;
    const bool read = file ? readPresetData(staging.data(), device, hasJsonSuffix(path), &error)
                           : ::readPresetData(*staging, *device, false, this, this, nullptr, nullptr);
    // The device is closed on both outcomes, so the caller gets it back closed.
    device->close();
    if (!read) {
        // Only a file has a path and reader error to name; a stream gets the generic message.
        if (file)
            showLoadError(path, error);
        else
            showCritical(this, tr("Error"), tr("Preset couldn't be loaded!"));
        staging.reset();
        m_telemetry->record(TelemetryEvent::insertPreview(source, kReadFailed, 0, 0, 0, 0));
        return;
    }
    showInsertPreview(model, source, append, staging, title, freePipes, freeMappings, patch, image);
}

void zentrel_editor::openFileAt(const QModelIndex &index, const QString &path, Qt::KeyboardModifiers modifiers)
{
    // An empty path, such as a cancelled file choice, does nothing.
    if (path.isEmpty())
        return;
    // The directory is remembered before the file is read, so it is kept even if the read fails.
    rememberDirectory(path);
    // Ctrl inserts the file's preset at the index through the preview. Without Ctrl, the path is
    // passed to openFile.
    if (modifiers & Qt::ControlModifier)
        insertFileAt(path, index);
    else
        openFile(path);
}

int zentrel_editor::reportInsertResult(int code)
{
    // The mapping capacity shown in the result: the hub's count when in sync, else 512. For
    // example, 512 is passed on as 511.
    const int mappingCapacity = m_sync.isInSync() ? int(m_sync.maxMappingCount()) : 512;
    showInsertResult(this, code, mappingCapacity - 1);
    return code - 3;
}

// ---- the commands -------------------------------------------------------------------------------

void zentrel_editor::appendFromFile()
{
    // An invalid index means the preset is appended after the last row.
    const QString path = chooseOpenFileName();
    if (!path.isEmpty())
        insertFileAt(path, QModelIndex());
}

void zentrel_editor::appendFromCurrentPreset()
{
    // rowCount() as the row places the current preset after the last row.
    if (m_document)
        m_document->onMenuAction(this, m_document->rowCount(), 0, MENU_ACTION_INSERT_CURRENT_PRESET);
}

void zentrel_editor::appendFromPreset(uint8_t preset)
{
    // Preset slots map onto consecutive menu actions. Preset 2 gives
    // MENU_ACTION_INSERT_PRESET_SLOT + 2, and any slot past MENU_ACTION_LAST_PRESET_SLOT is
    // ignored.
    const int action = MENU_ACTION_INSERT_PRESET_SLOT + int(preset);
    if (m_document && action <= MENU_ACTION_LAST_PRESET_SLOT)
        m_document->onMenuAction(this, m_document->rowCount(), 0, action);
}

void zentrel_editor::insertLoomcratePatch(const QModelIndex &index, const loomcrate::PatchExtended &patch,
                                          const QImage &image, const QPixmap &, loomcrate::result_t code,
                                          const loomcrate::File &, const QByteArray &data)
{
    if (code < 0) {
        // An activated patch that could not be downloaded (a dropped one is reported by the drop).
        reportLoomcrateDownloadFailure(this, patch, code, ui->loomcrateBrowser->lastDownloadFailure());
        return;
    }
    // QBuffer takes a non-const QByteArray pointer, so the const data is copied into a local
    // first.
    QByteArray bytes = data;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return;
    // Recorded as shown before the document check, so it is logged even when no preview follows.
    m_telemetry->record(TelemetryEvent::lcPatchShown(patch, index.isValid()));
    // Example: dropped on row 9 of a 10-row model, 9 + 1 == 10, so the preset is appended.
    const bool append = !index.isValid() || (index.model() && index.row() + 1 == index.model()->rowCount());
    if (!m_document)
        return;
    QSharedPointer<PipelineModel> staging;
    loadPresetData(&staging, SOURCE_PATCH_BROWSER, append, &buffer, QString::fromStdString(patch.title).toUpper(),
                   m_document->pipeHeap().freeCount(), uint16_t(m_document->mappings().freeCount()), &patch, image);
    const int result = staging && m_document ? m_document->insertPreset(insertPipeCapacity(), index, staging.data())
                                             : PipelineModel::INSERT_NOTHING_LOADED;
    // The import is recorded only when a preview was accepted; a cancelled preview leaves only the
    // shown record.
    if (result != PipelineModel::INSERT_NOTHING_LOADED)
        m_telemetry->record(TelemetryEvent::lcPatchImported(patch, index.isValid(), result));
    reportInsertResult(result);
}

void zentrel_editor::onLoomcratePatchDownloaded(const loomcrate::PatchExtended &patch, const QImage &image,
                                                const QPixmap &thumbnail, loomcrate::result_t result,
                                                const loomcrate::File &file, const QByteArray &data)
{
    // A downloaded patch has no target row, so it is appended at the end.
    insertLoomcratePatch(QModelIndex(), patch, image, thumbnail, result, file, data);
}

void zentrel_editor::onLoomcratePatchDropped(const QModelIndex &index, const loomcrate::PatchExtended &patch,
                                             const QImage &image, const QPixmap &thumbnail,
                                             loomcrate::result_t result, const loomcrate::File &file,
                                             const QByteArray &data)
{
    // A dropped patch goes to the row it was dropped on.
    insertLoomcratePatch(index, patch, image, thumbnail, result, file, data);
}

// ---- files dropped on the window ----------------------------------------------------------------

bool zentrel_editor::isPresetFile(const QString &path)
{
    return PipelineView::isPresetFileName(path);
}

bool zentrel_editor::droppedPresetFile(const QMimeData *data, QString *path)
{
    return PipelineView::isPresetFileDrop(data, path);
}

void zentrel_editor::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedPresetFile(event->mimeData(), nullptr)) {
        // Enter and move must both be accepted with the copy action, or Qt delivers no drop. Any
        // other data goes to the main window's default handling.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QMainWindow::dragEnterEvent(event);
}

void zentrel_editor::dragMoveEvent(QDragMoveEvent *event)
{
    if (droppedPresetFile(event->mimeData(), nullptr)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QMainWindow::dragMoveEvent(event);
}

void zentrel_editor::dropEvent(QDropEvent *event)
{
    QString path;
    if (droppedPresetFile(event->mimeData(), &path)) {
        // A drop on the window has no row. With Ctrl the preset is appended at the end; without it
        // the file is opened.
        openFileAt(QModelIndex(), path, event->keyboardModifiers());
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QMainWindow::dropEvent(event);
}
