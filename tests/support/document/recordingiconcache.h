#pragma once

// A pipe icon cache for tests: installed for its lifetime (setPipeIconCache), it answers a small
// plain icon for every non-empty record and a null icon for the empty one, and records which
// records and name providers it was asked for.

#include "pipes/ipipeiconcache.h"

#include <QList>

class RecordingIconCache : public IPipeIconCache
{
public:
    struct Request
    {
        pipe_t pipe = {};
        bool hybrid = false;
        IPipeNameProvider *provider = nullptr;
    };

    RecordingIconCache();
    ~RecordingIconCache() override;
    RecordingIconCache(const RecordingIconCache &) = delete;
    RecordingIconCache &operator=(const RecordingIconCache &) = delete;

    QList<Request> requests;

    QIcon pipeIcon(const pipe_t &pipe, bool hybrid, IPipeNameProvider *provider) override;

private:
    IPipeIconCache *m_previous = nullptr;
};
