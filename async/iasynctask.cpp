#include "async/iasynctask.h"

IAsyncTask::IAsyncTask()
{
    setAutoDelete(false);
}

IAsyncTask::~IAsyncTask() = default;

void IAsyncTask::run()
{
    m_inRun.store(true, std::memory_order_relaxed);
    execute();
    emit finished(this);
    m_inRun.store(false, std::memory_order_release);
}
