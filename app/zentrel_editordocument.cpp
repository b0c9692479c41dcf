// The document the main window holds: making a new one, binding it to the views and the hub
// mirror, letting it go, the file name in the title and the window-modified mark.

#include "app/zentrel_editor.h"

#include "document/pipelinemodel.h"
#include "views/pipelineview.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QUndoStack>

#include <algorithm>

namespace {

// Empties a plain-text editor as if it had just been created: no text, no undo history, not
// modified; its modificationChanged(false) goes out even when it was not modified.
void clearPlainTextEdit(QPlainTextEdit *edit)
{
    QTextCursor cursor = edit->textCursor();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    edit->document()->clearUndoRedoStacks();
    edit->document()->setModified(false);
    emit edit->modificationChanged(false);
}

} // namespace

QString zentrel_editor::untitledName()
{
    return tr("New Pipeline");
}

QString zentrel_editor::documentFileName() const
{
    return m_provisionalFileName && m_fileName == untitledName() ? QString() : m_fileName;
}

void zentrel_editor::setFilename(const QString &fileName)
{
    m_fileName = fileName;
    emit filenameChanged(fileName);
}

void zentrel_editor::onFilenameChanged(const QString &fileName)
{
    setWindowTitle(QStringLiteral("Zentrel Editor - ") + QFileInfo(fileName).fileName() + QStringLiteral("[*]"));
    m_provisionalFileName = false;
}

bool zentrel_editor::newDocument()
{
    if (!confirmUnsavedChanges(REASON_REPLACE_DOCUMENT))
        return false;

    m_undoStack->clear();
    m_expansion.clear();

    releaseModel();
    // Nobody has changed the new document yet, whatever the old one held: it is not modified, and
    // closing or replacing it asks nothing.
    m_savedVersionMark = 0;

    setFilename(untitledName());
    // After the name: onFilenameChanged clears the flag.
    m_provisionalFileName = true;

    const uint16_t mappingCapacity = m_sync.isInSync() ? m_sync.maxMappingCount() : 512;
    m_document = new PipelineModel(this, m_undoStack, PipelineModel::kPipeSlots, mappingCapacity, nullptr, nullptr,
                                   &m_sync, this);
    attachDocument(Annotations());

    resetMonitorProbe();

    // The hub's synchronizer hears the new document's empty store as one cleared batch.
    MidiPipes::IListener *pipesListener = m_sync.pipesListener();
    pipesListener->beginChanges();
    pipesListener->cleared();
    pipesListener->endChanges();
    m_document->setPipesListener(pipesListener);
    m_document->setMappingsListener(m_sync.paramListener());
    m_document->setPipeCapacity(m_sync.isInSync() ? m_sync.maxPipeCount() : PipelineModel::kPipeSlots);

    clearPlainTextEdit(ui->edit);
    onDescriptionChanged();
    m_lastAcceptedDescription.clear();

    setDeviceModified(false);
    setDocumentModified(false);
    ui->pipelineView->selectSourceIndex(QModelIndex());
    onVersionChanged(m_document->version());
    return true;
}

void zentrel_editor::attachDocument(const Annotations &comments)
{
    PipelineModel *document = m_document;
    document->continueRevisions(m_nextRevision);
    document->setPipeNameProvider(this);
    document->setPipeStateStore(this);
    document->setComments(comments);
    document->setCommentCapacity(kCommentCapacity);

    connect(document, &PipelineModel::versionChanged, this, &zentrel_editor::onVersionChanged);
    connect(document, &PipelineModel::pipeTouched, this, &zentrel_editor::onSelectedPipeChanged);
    connect(document, &PipelineModel::descriptionChanged, this, &zentrel_editor::onDescriptionChanged);
    connect(document, &PipelineModel::pipeChanged, ui->pipelineView,
            QOverload<const QModelIndex &>::of(&PipelineView::onPipeChanged));
    connect(document, &PipelineModel::pipeChanged, m_propertiesModel,
            QOverload<const QModelIndex &>::of(&PipeModel::onPipeChanged));
    connect(document, &PipelineModel::pipeSelectionChanged, ui->pipelineView, &PipelineView::onPipeSelectionChanged);
    connect(&m_sync, &ZentrelSync::pipeChanged, document,
            QOverload<pipe_id_t, pipe_t>::of(&PipelineModel::onPipeChanged));
    connect(&m_sync, &ZentrelSync::pipelineChanged, document, &PipelineModel::onPipelineChanged);
    connect(document, &PipelineModel::loomcratePresetDropped, this, &zentrel_editor::onLoomcratePatchDropped);
    connect(document, &QAbstractItemModel::dataChanged, this, &zentrel_editor::onPipelineModelDataChanged);
    connect(document, &PipelineModel::latestMapping, this, &zentrel_editor::onLatestMapping);
    connect(document, &PipelineModel::addCommentRequested, ui->pipelineView, &PipelineView::onAddCommentRequested);
    // Both go with the document: the action's connections are made per document.
    connect(ui->actionDeleteAllComments, &QAction::triggered, document, &PipelineModel::deleteAllAnnotations);
    connect(ui->actionDeleteAllComments, &QAction::triggered, document,
            [this] { ui->actionCopyComment->setEnabled(false); });

    ui->pipelineView->setMenuHandler(document);
    ui->pipelineView->setUIActions(document);
    ui->pipelineView->setPipelineModel(document);

    m_propertiesModel->setPipe(0, document, this, document->mappings().maxMappings());
}

void zentrel_editor::releaseModel()
{
    if (!m_document)
        return;
    ui->pipelineView->setPipelineModel(nullptr);
    ui->pipelineView->setMenuHandler(nullptr);
    ui->pipelineView->setUIActions(nullptr);
    m_propertiesModel->setPipe(0, nullptr, this, 0);
    m_nextRevision = std::max(m_nextRevision, m_document->revision() + 1);
    delete m_document;
    m_document = nullptr;
}

void zentrel_editor::setDeviceModified(bool modified)
{
    m_deviceModified = modified;
    if (m_loading)
        return;
    const bool windowModified = m_deviceModified || m_documentModified;
    setWindowModified(windowModified);
    m_sync.setPresetModified(windowModified);
}

void zentrel_editor::setDocumentModified(bool modified)
{
    m_documentModified = modified;
    if (m_loading)
        return;
    const bool windowModified = m_deviceModified || m_documentModified;
    setWindowModified(windowModified);
    m_sync.setPresetModified(windowModified);
}

void zentrel_editor::onDescriptionModificationChanged(bool modified)
{
    // Cleared by a load, a save or New: the accepted text is the stored one now.
    if (!modified)
        m_lastAcceptedDescriptionModified = false;
    setDocumentModified(modified);
}

void zentrel_editor::closeEvent(QCloseEvent *event)
{
    saveWindowSettings();
    if (!m_quitting && !m_closingForUpdate && !confirmUnsavedChanges(REASON_CLOSE)) {
        event->ignore();
        return;
    }
    event->accept();
}
