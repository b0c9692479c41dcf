#pragma once

// One browser sign-in attempt as AccountClient::signIn runs it: the account store and snapshot it
// commits through, the caller's cancel flag and callbacks, the in-memory pending login and the
// loopback callback server that reads it. Lives on the sign-in thread's stack for the attempt.
//
// Once the callback server listens, its request thread reads `pendingLogin` ("state" and the
// "authFlow" "resultUrl") under the callback mutex; the sign-in thread changes it only under that
// mutex, and makes its last change (the authorization reply) before the browser is sent to the
// service.

#include "account/accountclient.h"
#include "account/accountstore.h"
#include "account/authcallback.h"

#include <QJsonObject>
#include <QString>

#include <atomic>

namespace ztaccount {

struct SignInAttempt
{
    SignInAttempt(AccountClient &client, AccountStore &accountStore, AccountSnapshot &accountSnapshot,
        std::atomic<bool> &cancelFlag, const SignInProgress &progressCallback, const SignInBrowser &browserCallback)
        : store(accountStore), snapshot(accountSnapshot), cancel(cancelFlag), progress(progressCallback),
          openBrowser(browserCallback), callback(cancelFlag, pendingLogin), server(client, callback)
    {
    }
    SignInAttempt(const SignInAttempt &) = delete;
    SignInAttempt &operator=(const SignInAttempt &) = delete;

    AccountStore &store;
    AccountSnapshot &snapshot;
    std::atomic<bool> &cancel;
    const SignInProgress &progress;
    const SignInBrowser &openBrowser;
    QJsonObject pendingLogin;
    QString storageMessage; // the message of the last commit that failed
    AuthCallbackState callback;
    AuthCallbackServer server;
};

} // namespace ztaccount
