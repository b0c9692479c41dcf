#pragma once

// The shared cache of drawn pipe icons. The views library implements it (PipeIconCache) and
// installs its instance; pipeIcon (pipetypenames.h) asks it. GUI thread only.

#include "pipecore/pipe.h"

#include <QIcon>

class IPipeNameProvider;

class IPipeIconCache
{
public:
    virtual ~IPipeIconCache() = default;

    // The icon of a record, drawn from the artwork at pipeIconPath(pipe, hybrid) with the pipe's
    // short label from `provider` (null: the cache's own provider).
    virtual QIcon pipeIcon(const pipe_t &pipe, bool hybrid, IPipeNameProvider *provider) = 0;
};

// The installed cache (not owned), or null before the views library installs one.
IPipeIconCache *pipeIconCache();
void setPipeIconCache(IPipeIconCache *cache);
