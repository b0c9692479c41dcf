#pragma once

// The editor's account behind the loopback interface: the adapter of ILocalApiAccount over the
// account library (which links nothing of the editor and so cannot implement this interface
// itself). Each call makes its own configuration, keyring (one that never prompts: a locked keyring
// must not raise a prompt for a route) and account client, on the HTTP worker thread that asks.

#include "localapi/localapiaccount.h"

// The largest renewal body the route reads.
inline constexpr int kSeerixRenewBodyLimit = 1024;

class EditorApiAccount final : public ILocalApiAccount
{
public:
    // The status route's account: signed in or not; the read's error code when it failed.
    LocalApiAccountState state() override;
    // handleSeerixRenew.
    LocalApiRenewalAnswer renewSeerix(const QByteArray &body) override;
    // Into the account's diagnostics log, under the event's area, phase and reason.
    void logEvent(const LocalApiDiagnosticEvent &event) override;
};

// POST "/api/v1/account/seerix/renew" once its token was accepted: a body of at most 1024 bytes that
// is one strict JSON object of exactly "installation", "generation", "credentialRevision" (non-empty
// texts) and "force" (a boolean), else 400 {"ok":false,"error":"invalid_request"}; then the renewal,
// 200 {"updated":true}, or its failure's status (503 without one) with {"error": code} and its
// Retry-After.
LocalApiRenewalAnswer handleSeerixRenew(const QByteArray &body);
