/*
 * Installs itself as the global pipe icon cache while alive and restores the previous cache on
 * destruction, so nested instances must be destroyed in reverse order of creation.
 */
#include "recordingiconcache.h"

#include <QPixmap>

RecordingIconCache::RecordingIconCache() : m_previous(pipeIconCache())
{
    setPipeIconCache(this);
}

RecordingIconCache::~RecordingIconCache()
{
    setPipeIconCache(m_previous);
}

QIcon RecordingIconCache::pipeIcon(const pipe_t &pipe, bool hybrid, IPipeNameProvider *provider)
{
    requests.append({pipe, hybrid, provider});
    if (pipe_get_type(&pipe) == PIPE_TYPE_EMPTY)
        return {};
    QPixmap pixmap(8, 10);
    pixmap.fill(Qt::gray);
    return QIcon(pixmap);
}
