/*
 * run brackets execute and finished with m_inRun, so the manager frees the task afterward.
 */
#include "async/iasynctask.h"

IAsyncTask::IAsyncTask()
{
    setAutoDelete(false);
}

IAsyncTask::~IAsyncTask() = default;

void IAsyncTask::run()
{
    m_inRun.fetch_add(1, std::memory_order_relaxed);
    execute();
    emit finished(this);
    m_inRun.fetch_sub(1, std::memory_order_release);
}
