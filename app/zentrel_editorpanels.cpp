// What the main window answers the document and the panels about pipes: the question when a
// duplicated row does not fit, the expanded property sections of a pipe kept through the
// structural commands, the properties panel refreshed when its pipe's cell changes, clearing
// every mapping, the microtunings dialog, and the pipeline view's
// selection following a touched pipe.

#include "app/expansionstateblob.h"
#include "app/zentrel_editor.h"

#include "document/pipelinemodel.h"
#include "uicommon/dialogs.h"
#include "views/microtuningsdialog.h"
#include "views/pipelineview.h"

#include <QItemSelectionModel>
#include <QTreeView>

// ---- IDuplicateCornerCaseHandler ------------------------------------------------------------------

bool zentrel_editor::askDuplicateCount(uint16_t freePipes, uint16_t neededPipes)
{
    MessageBoxRequest box;
    box.parent = this;
    box.title = tr("Not Enough Space");
    box.text = tr("There's not enough space for duplicating %1 pipe%2 row. How to proceed?")
                   .arg(neededPipes)
                   .arg(neededPipes == 1 ? QString() : QStringLiteral("s"));
    const QString duplicate =
        freePipes == 1 ? tr("&Duplicate first pipe") : tr("&Duplicate first %1 pipes").arg(freePipes);
    box.customButtons = {{duplicate, QMessageBox::ActionRole}, {tr("&Cancel"), QMessageBox::RejectRole}};
    return dialogs().messageBox(box).customButton == 0;
}

// ---- IPipePropertiesStateStore --------------------------------------------------------------------

QByteArray zentrel_editor::state(pipe_id_t id)
{
    if (id == 0)
        return encodeExpansionState({});
    // The tree shows the pipe: what the user sees now counts, not what was stored last.
    if (m_propertiesModel && m_propertiesModel->pipeId() == id)
        m_expansion.saveExpansionState(*ui->properties, id);
    return encodeExpansionState(m_expansion.sections(id));
}

void zentrel_editor::setState(pipe_id_t id, const QByteArray &state)
{
    if (id == 0)
        return;
    QSet<int> sections;
    if (!decodeExpansionState(state, &sections))
        sections.clear();
    // An empty set forgets the pipe.
    m_expansion.setSections(id, sections);
}

void zentrel_editor::clearState(pipe_id_t id)
{
    if (id != 0)
        m_expansion.forget(id);
}

// ---- the document's data changes ----------------------------------------------------------------

void zentrel_editor::onPipelineModelDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                                const QVector<int> &)
{
    if (!m_document || !m_propertiesModel || m_propertiesModel->pipeId() == 0)
        return;
    const QModelIndex shown = m_document->indexOfPipe(m_propertiesModel->pipeId());
    if (!shown.isValid())
        return;
    // Both corners count as changed.
    const bool inside = shown.row() >= topLeft.row() && shown.row() <= bottomRight.row() &&
                        shown.column() >= topLeft.column() && shown.column() <= bottomRight.column();
    if (inside)
        emit m_propertiesModel->layoutChanged();
}

// ---- Edit and Device menu commands ----------------------------------------------------------------

void zentrel_editor::clearAllMappings()
{
    if (m_document)
        m_document->clearAllMappings();
}

void zentrel_editor::manageMicrotunings()
{
    MicrotuningsDialog dialog(this, &m_sync);
    dialogs().exec(&dialog);
    // Tuning names may have changed.
    if (m_propertiesModel)
        emit m_propertiesModel->layoutChanged();
}

// ---- the pipeline view's selection ----------------------------------------------------------------

void zentrel_editor::followSelectionInView(const QModelIndex &index, pipe_id_t pipeId)
{
    PipelineView *view = ui->pipelineView;
    if (!view->selectionModel())
        return;
    // The pipe being mapped stays selected until its mapping ends.
    if (m_mappingTargetIndex.isValid() && view->isSourceIndexSelected(m_mappingTargetIndex))
        return;
    // A comment row has no pipe to select; the selection stays where it was.
    if (index.isValid() && index.data(PipelineModel::RowKindRole).toInt() == 1)
        return;
    const QModelIndex target = (pipeId != 0 && m_document) ? m_document->indexOfPipe(pipeId) : QModelIndex();
    view->selectSourceIndex(pipeId == 0 ? QModelIndex() : target);
}
