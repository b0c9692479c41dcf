#include "account/accountlock.h"

#include "account/accountconfig.h"
#include "account/accountlog.h"
#include "account/accounttimings.h"
#include "account/operationerror.h"

#include "catalog/privatefiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QThread>

#include <algorithm>

namespace ztaccount {

AccountLock::AccountLock(const QString &directory, const QString &fileName)
    : m_path(QDir(directory).filePath(fileName))
{
    m_file = std::make_unique<QLockFile>(m_path);
    m_file->setStaleLockTime(0);
}

AccountLock::~AccountLock()
{
    unlock();
}

bool AccountLock::tryLock()
{
    if (m_file->isLocked())
        return true;
    if (!m_file->tryLock(0))
        return false;
    // The file names this process, its program and the host. QLockFile makes it with the process's
    // mask (in the account folder, which is the user's alone); it is the user's alone too.
    restrictToOwner(QFile::encodeName(m_path));
    return true;
}

bool AccountLock::lockWithin(qint64 waitMs)
{
    // QLockFile's own wait sleeps in doubling steps of up to several seconds and may overshoot the
    // time-out by that much; this one polls in short steps and ends on time.
    const QDeadlineTimer deadline(std::max<qint64>(waitMs, 0));
    qint64 step = 10;
    while (!tryLock()) {
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return false;
        QThread::msleep(unsigned(std::min(step, remaining)));
        step = std::min<qint64>(step * 2, 200);
    }
    return true;
}

bool AccountLock::isLocked() const
{
    return m_file->isLocked();
}

void AccountLock::unlock()
{
    if (m_file && m_file->isLocked())
        m_file->unlock();
}

QString AccountLock::path() const
{
    return m_path;
}

std::unique_ptr<AccountLock> makeAccountLock(const AccountConfig &config, const char *fileName)
{
    return std::make_unique<AccountLock>(config.accountDir, QLatin1String(fileName));
}

bool tryAcquireAccountLock(AccountLock &lock, OperationError &error)
{
    if (lock.tryLock())
        return true;
    logEvent(LogArea::Storage, LogPhase::Deferred, LogReason::LockBusy);
    error.code = QStringLiteral("account_busy");
    error.message = QStringLiteral("Another Editor is updating this account. Please wait and retry.");
    return false;
}

bool acquireSeerixLock(AccountLock &lock)
{
    return lock.lockWithin(accountTimings().seerixLockWaitMs);
}

bool acquireSeerixRenewLock(AccountLock &lock)
{
    return lock.lockWithin(accountTimings().seerixRenewLockWaitMs);
}

} // namespace ztaccount
