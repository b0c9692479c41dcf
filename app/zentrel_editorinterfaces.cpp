// What the main window answers through the interfaces the document, the views and the
// properties panel call it by.

#include "app/zentrel_editor.h"

#include "document/pipenameprovider.h"

// ---- ILiveDeviceInfo ----------------------------------------------------------------------------

uint8_t zentrel_editor::microtuningCount() const
{
    return m_sync.isConnected() ? m_sync.microtuningCount() : 8;
}

const Microtuning *zentrel_editor::microtuning(uint8_t index) const
{
    if (!m_sync.isConnected())
        return &m_placeholderMicrotuning;
    return m_sync.microtuning(index);
}

int32_t zentrel_editor::liveValue(pipe_id_t pipe, uint32_t paramIndex) const
{
    if (!m_sync.isConnected() || paramIndex > 68)
        return 0;
    return int32_t(const_cast<ZentrelSync &>(m_sync).liveValue(pipe, paramIndex));
}

// ---- IModelDataProvider ---------------------------------------------------------------------------

QString zentrel_editor::chooseOpenFileName()
{
    // Not built yet: the window's file dialog for presets.
    return {};
}

void zentrel_editor::loadPresetData(QSharedPointer<PipelineModel> *model, int source, bool append, QIODevice *device,
                                    const QString &title, uint16_t freePipes, uint16_t freeMappings,
                                    const loomcrate::PatchExtended *patch, const QImage &image)
{
    // Not built yet: the insert preview. Nothing is loaded, so nothing comes back.
    Q_UNUSED(source);
    Q_UNUSED(append);
    Q_UNUSED(device);
    Q_UNUSED(title);
    Q_UNUSED(freePipes);
    Q_UNUSED(freeMappings);
    Q_UNUSED(patch);
    Q_UNUSED(image);
    if (model)
        model->reset();
}

void zentrel_editor::openFileAt(const QModelIndex &index, const QString &path, Qt::KeyboardModifiers modifiers)
{
    // Not built yet: opening or inserting a dropped preset file.
    Q_UNUSED(index);
    Q_UNUSED(path);
    Q_UNUSED(modifiers);
}

int zentrel_editor::reportInsertResult(int code)
{
    // Not built yet: the boxes that tell the user about an insertion.
    return code - 3;
}

// ---- IPipeNameProvider ----------------------------------------------------------------------------

QString zentrel_editor::portLabel(int *source, int direction, uint8_t port, int wantedSource) const
{
    const SyncedPipeNameProvider names(const_cast<ZentrelSync *>(&m_sync), m_document);
    return names.portLabel(source, direction, port, wantedSource);
}
