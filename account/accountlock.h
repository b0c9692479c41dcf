#pragma once

// The account's cross-process locks: files in the account directory taken with QLockFile, whose
// stale time is 0, so no lock expires by age. A lock whose owner process is gone is still taken
// over (QLockFile finds the process missing), so a crashed editor does not lock the account for
// good. A lock is held by the AccountLock that took it and released when that object goes, on every
// path. A lock file that cannot be created (directory missing or not writable) is a lock not taken.
// A lock file taken is the user's alone (mode 0600): it names the process, its program and the host.
//
// "login.lock" serialises every editor command that reads and then writes the account and is tried
// once, never waited for; "seerix.lock" (Seerix admission) and "seerix-renew.lock" (the bridge's
// renewal) are waited for up to their AccountTimings. The editor takes "login.lock" before
// "seerix.lock", never the other way round; the bridge never takes "login.lock".

#include <QString>

#include <memory>

class QLockFile;

namespace ztaccount {

struct AccountConfig;
struct OperationError;

inline constexpr const char *kLoginLockFile = "login.lock";
inline constexpr const char *kSeerixLockFile = "seerix.lock";
inline constexpr const char *kSeerixRenewLockFile = "seerix-renew.lock";

class AccountLock
{
public:
    // The lock file `fileName` in `directory`; nothing is taken yet.
    AccountLock(const QString &directory, const QString &fileName);
    ~AccountLock();
    AccountLock(const AccountLock &) = delete;
    AccountLock &operator=(const AccountLock &) = delete;

    // One try, no wait.
    bool tryLock();
    // Tries until the lock is taken or `waitMs` of real time have passed (one try for 0).
    bool lockWithin(qint64 waitMs);
    bool isLocked() const;
    // Releases a held lock early (the destructor does otherwise).
    void unlock();

    QString path() const;

private:
    std::unique_ptr<QLockFile> m_file;
    QString m_path;
};

// The lock file `fileName` (one of the three above) of the configuration's account directory.
std::unique_ptr<AccountLock> makeAccountLock(const AccountConfig &config, const char *fileName);

// Tries `lock` ("login.lock") once. When it is not taken: the event storage.deferred with reason
// lock_busy (the failure's one record), code "account_busy" and "Another Editor is updating this
// account. Please wait and retry.", false.
bool tryAcquireAccountLock(AccountLock &lock, OperationError &error);

// Waits for `lock` ("seerix.lock") up to the Seerix admission wait of AccountTimings.
bool acquireSeerixLock(AccountLock &lock);
// Waits for `lock` ("seerix-renew.lock") up to the renewal wait of AccountTimings.
bool acquireSeerixRenewLock(AccountLock &lock);

} // namespace ztaccount
