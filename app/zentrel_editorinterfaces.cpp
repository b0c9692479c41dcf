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

// chooseOpenFileName, loadPresetData, openFileAt and reportInsertResult: zentrel_editorinsert.cpp.

// ---- IPipeNameProvider ----------------------------------------------------------------------------

QString zentrel_editor::portLabel(int *source, int direction, uint8_t port, int wantedSource) const
{
    const SyncedPipeNameProvider names(const_cast<ZentrelSync *>(&m_sync), m_document);
    return names.portLabel(source, direction, port, wantedSource);
}
