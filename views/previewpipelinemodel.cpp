/*
 * Passes the previewed document through unchanged except for two roles. EditRole answers nothing
 * where the previewed document forbids parameter and comment edits. The flags role of an Input or
 * Output on virtual port 8-15 that the main preset uses gains kUsedFlag. The pipe signals are
 * relayed with their indexes mapped to this proxy.
 */
#include "views/previewpipelinemodel.h"

#include "document/pipelinemodel.h"

#include "pipecore/pipe.h"
#include "pipecore/records_basic.h"

#include <cstring>

PreviewPipelineModel::PreviewPipelineModel(PipelineModel *previewed, PipelineModel *main, QObject *parent)
    : QIdentityProxyModel(parent), m_previewed(previewed), m_main(main)
{
    // Each port's use is copied once here, so later changes to the main preset never reach
    // portInUse.
    if (main) {
        for (port_t port = 0; port < 16; ++port)
            portInUse[port] = main->isPortInUse(port);
    }
    if (previewed) {
        connect(previewed, &PipelineModel::pipeChanged, this, &PreviewPipelineModel::onPipeChanged);
        connect(previewed, &PipelineModel::pipeSelectionChanged, this, &PreviewPipelineModel::onPipeSelectionChanged);
    }
    setSourceModel(previewed);
}

QVariant PreviewPipelineModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::EditRole) {
        if (!m_previewed ||
            !m_previewed->isEditAllowed(PipelineModel::EDIT_PARAMETERS | PipelineModel::EDIT_ADD_COMMENT, true,
                                        mapToSource(index)))
            return {};
        return QIdentityProxyModel::data(index, role);
    }
    QVariant value = QIdentityProxyModel::data(index, role);
    if (role != PipelineModel::FlagsRole || !value.isValid())
        return value;

    // The flags alone do not give the pipe type or port, so the raw record is read; a record of
    // any size other than pipe_t keeps its flags as they are.
    const QByteArray bytes = QIdentityProxyModel::data(index, PipelineModel::RecordBytesRole).toByteArray();
    if (bytes.size() != int(sizeof(pipe_t)))
        return value;
    pipe_t pipe;
    std::memcpy(&pipe, bytes.constData(), sizeof(pipe));
    const uint8_t type = pipe_get_type(&pipe);
    if (type != PIPE_TYPE_INPUT && type != PIPE_TYPE_OUTPUT)
        return value;
    const port_t port = io_get_port(&pipe);
    // An Output on port 9 with portInUse[9] set and flags 0x1 answers 0x9; ports 0-7 are never
    // marked.
    if (port >= 8 && port < 16 && portInUse[port])
        return value.toUInt() | kUsedFlag;
    return value;
}

void PreviewPipelineModel::onPipeChanged(const QModelIndex &index)
{
    emit pipeChanged(mapFromSource(index));
}

void PreviewPipelineModel::onPipeSelectionChanged(const QModelIndex &index)
{
    emit pipeSelectionChanged(mapFromSource(index));
}
