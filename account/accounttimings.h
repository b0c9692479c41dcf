#pragma once

// Every time-out, wait and period of the account in one table. The account code reads the current
// table where it waits; tests install a shortened one (setAccountTimings) so that nothing waits for
// real lengths. Any thread; a test installs its table before the code under test runs.

#include <QtGlobal>

namespace ztaccount {

struct AccountTimings
{
    // Lock files (account directory). "login.lock" is tried once and never waited for.
    qint64 seerixLockWaitMs = 30000;      // "seerix.lock": the editor's Seerix bootstrap commit, each bridge request
    qint64 seerixRenewLockWaitMs = 30000; // "seerix-renew.lock": the bridge's credential renewal

    // Account database.
    qint64 databaseBusyTimeoutMs = 5000; // SQLite busy time-out of every connection

    // Keyring (Secret Service). A call that may not prompt answers in milliseconds when the
    // keyring is there; one that may ask the user to unlock it waits while the prompt is shown.
    qint64 keyringCallTimeoutMs = 10000;    // every call of a store that never prompts
    qint64 keyringPromptTimeoutMs = 120000; // every call of a store that may prompt

    // Service requests.
    qint64 requestTimeoutMs = 15000;      // every request of sign-in, tokens, profile and installation
    qint64 cancelRequestTimeoutMs = 3000; // cancelling an authorization
    qint64 connectTimeoutCapMs = 5000;    // connecting never waits longer than this

    // Sign-in callback server.
    qint64 callbackHoldMs = 90000;         // the callback handler holds the browser for the outcome
    qint64 callbackWatcherPollMs = 50;     // the cancel watcher wakes at least this often
    qint64 callbackWaitPollMs = 100;       // the sign-in thread wakes at least this often while waiting
    qint64 callbackRedirectGraceMs = 250;  // the browser's final redirect is waited for this long

    // Account menu.
    qint64 menuPollPeriodMs = 2000;       // the menu's repeating poll timer
    qint64 menuPollMinIntervalMs = 1000;  // polls closer together than this are dropped
    qint64 menuTickIntervalSeconds = 60;  // the periodic account step runs at most this often

    // Browser launcher.
    qint64 launchTokenWaitMs = 1000;    // a launch token that has not come by then is given up
    qint64 launchHandOverMs = 5000;     // a launch handed to the platform counts as done after this
    qint64 launchDialogWaitMs = 5000;   // a dialog that has not been painted and activated by then fails
    qint64 launchDialogTickMs = 10;     // how often the dialog waiter looks

    // Diagnostics log.
    qint64 logRepeatWindowMs = 60000; // equal events closer together than this are only counted
};

// The current table (a copy); the values above unless a test installed others.
AccountTimings accountTimings();
// Installs `timings` as the current table.
void setAccountTimings(const AccountTimings &timings);

} // namespace ztaccount
