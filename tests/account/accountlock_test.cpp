// The account's lock files: "login.lock" tried once (account_busy while another process holds it,
// taken over once that process is gone), the bounded waits of the Seerix locks, and directories in
// which no lock file can be made.

#include "account/accountlock.h"

#include "account/accountconfig.h"
#include "account/accounttimings.h"
#include "account/operationerror.h"

#include "support/accountlogcapture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace file_accountlock_test {

using namespace ztaccount;

// Another process that holds a lock file until it is killed.
class LockHolderProcess
{
public:
    explicit LockHolderProcess(const QString &path)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            QLockFile lock(path);
            lock.setStaleLockTime(0);
            const char answer = lock.tryLock(0) ? 'y' : 'n';
            if (write(ready[1], &answer, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        close(ready[1]);
        if (m_pid > 0) {
            pollfd wait{ready[0], POLLIN, 0};
            char answer = 0;
            // A generous bound: the child only creates one file.
            if (poll(&wait, 1, 30000) == 1 && read(ready[0], &answer, 1) == 1)
                m_holding = answer == 'y';
        }
        close(ready[0]);
    }
    ~LockHolderProcess() { kill(); }

    bool holding() const { return m_holding; }

    // Ends the process without letting it release anything, as a crash would.
    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

class AccountLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_config.accountDir = m_dir.path();
    }
    void TearDown() override { setAccountTimings(AccountTimings()); }

    QTemporaryDir m_dir;
    AccountConfig m_config{AccountConfig::Empty{}};
};

TEST_F(AccountLockTest, LoginLockHeldByAnotherProcessFailsAtOnceUntilThatProcessIsGone)
{
    AccountLogCapture log;
    log.start("1");
    LockHolderProcess holder(QDir(m_dir.path()).filePath(QLatin1String(kLoginLockFile)));
    ASSERT_TRUE(holder.holding());

    const auto lock = makeAccountLock(m_config, kLoginLockFile);
    OperationError error;
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(tryAcquireAccountLock(*lock, error));
    EXPECT_LT(timer.elapsed(), 5000) << "the login lock is never waited for";
    EXPECT_EQ(error.code, QStringLiteral("account_busy"));
    EXPECT_EQ(error.message, QStringLiteral("Another Editor is updating this account. Please wait and retry."));
    EXPECT_EQ(error.httpStatus, 0);
    const std::vector<QJsonObject> events = log.events();
    ASSERT_EQ(events.size(), 2u); // session.started, then the deferral
    EXPECT_EQ(events[1].value(QStringLiteral("event")).toString(), QStringLiteral("storage.deferred"));
    EXPECT_EQ(events[1].value(QStringLiteral("reason")).toString(), QStringLiteral("lock_busy"));

    // A crashed owner does not lock the account for good, although no lock expires by age.
    holder.kill();
    OperationError none;
    EXPECT_TRUE(tryAcquireAccountLock(*lock, none));
    EXPECT_TRUE(lock->isLocked());
    EXPECT_TRUE(none.code.isEmpty());
}

// A lock file names the process, its program and the host: it is the user's alone, whatever the
// process's mask (the editor's and zentrel-seerix's locks alike).
TEST_F(AccountLockTest, LockFilesArePrivateToTheUser)
{
    const mode_t savedMask = umask(0);
    for (const char *name : {kLoginLockFile, kSeerixLockFile, kSeerixRenewLockFile}) {
        SCOPED_TRACE(name);
        const auto lock = makeAccountLock(m_config, name);
        ASSERT_TRUE(lock->tryLock());
        struct stat status = {};
        ASSERT_EQ(lstat(QFile::encodeName(lock->path()).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, mode_t(0600));
    }
    umask(savedMask);
}

TEST_F(AccountLockTest, LockIsReleasedWhenItsHolderGoes)
{
    {
        AccountLock first(m_dir.path(), QLatin1String(kLoginLockFile));
        ASSERT_TRUE(first.tryLock());
        AccountLock second(m_dir.path(), QLatin1String(kLoginLockFile));
        EXPECT_FALSE(second.tryLock()) << "two holders in one process exclude each other too";
    }
    AccountLock again(m_dir.path(), QLatin1String(kLoginLockFile));
    EXPECT_TRUE(again.tryLock());
    again.unlock();
    EXPECT_FALSE(again.isLocked());
    AccountLock afterUnlock(m_dir.path(), QLatin1String(kLoginLockFile));
    EXPECT_TRUE(afterUnlock.tryLock());
}

TEST_F(AccountLockTest, SeerixLockWaitEndsAfterTheShortenedTime)
{
    AccountTimings timings;
    timings.seerixLockWaitMs = 300;
    timings.seerixRenewLockWaitMs = 300;
    setAccountTimings(timings);
    for (const char *name : {kSeerixLockFile, kSeerixRenewLockFile}) {
        SCOPED_TRACE(name);
        AccountLock held(m_dir.path(), QLatin1String(name));
        ASSERT_TRUE(held.tryLock());
        const auto waiting = makeAccountLock(m_config, name);
        QElapsedTimer timer;
        timer.start();
        const bool taken = QLatin1String(name) == QLatin1String(kSeerixLockFile) ? acquireSeerixLock(*waiting)
                                                                                   : acquireSeerixRenewLock(*waiting);
        const qint64 elapsed = timer.elapsed();
        EXPECT_FALSE(taken);
        EXPECT_GE(elapsed, 300);
        // Ends on time rather than after one of QLockFile's multi-second sleeps (a loose bound for
        // a loaded machine).
        EXPECT_LT(elapsed, 3000);
    }
}

TEST_F(AccountLockTest, SeerixLockIsTakenOnceItsHolderReleasesItWithinTheWait)
{
    AccountLock held(m_dir.path(), QLatin1String(kSeerixLockFile));
    ASSERT_TRUE(held.tryLock());
    std::thread releaser([&held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        held.unlock();
    });
    AccountLock waiting(m_dir.path(), QLatin1String(kSeerixLockFile));
    EXPECT_TRUE(acquireSeerixLock(waiting)) << "the default wait is 30 s";
    releaser.join();
    EXPECT_TRUE(waiting.isLocked());
}

TEST_F(AccountLockTest, DirectoryWithoutALockFileCountsAsALockNotTaken)
{
    AccountTimings timings;
    timings.seerixLockWaitMs = 50;
    setAccountTimings(timings);

    const QString readOnly = QDir(m_dir.path()).filePath(QStringLiteral("read-only"));
    ASSERT_TRUE(QDir().mkpath(readOnly));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool rootIgnoresPermissions = QFile(QDir(readOnly).filePath(QStringLiteral("probe"))).open(QIODevice::WriteOnly);

    const QString missing = QDir(m_dir.path()).filePath(QStringLiteral("missing/account"));
    // A file where the directory should be: no lock file can be made below it, for root too.
    const QString notADirectory = QDir(m_dir.path()).filePath(QStringLiteral("plain-file"));
    {
        QFile file(notADirectory);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    for (const QString &directory : {missing, notADirectory, readOnly}) {
        if (directory == readOnly && rootIgnoresPermissions)
            continue; // root writes anywhere
        SCOPED_TRACE(directory.toStdString());
        AccountLock login(directory, QLatin1String(kLoginLockFile));
        OperationError error;
        EXPECT_FALSE(tryAcquireAccountLock(login, error));
        EXPECT_EQ(error.code, QStringLiteral("account_busy"));
        AccountLock seerix(directory, QLatin1String(kSeerixLockFile));
        EXPECT_FALSE(acquireSeerixLock(seerix));
        EXPECT_FALSE(seerix.isLocked());
    }
    EXPECT_FALSE(QDir(missing).exists()) << "taking a lock makes no directory";
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace file_accountlock_test
