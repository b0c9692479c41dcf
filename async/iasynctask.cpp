#include "async/iasynctask.h"

IAsyncTask::IAsyncTask()
{
    setAutoDelete(false);
}

IAsyncTask::~IAsyncTask() = default;

void IAsyncTask::run()
{
    m_runReturned.store(false, std::memory_order_relaxed);
    execute();
    emit finished(this);
    m_runReturned.store(true, std::memory_order_release);
}
