/*
 * Maps the log enums to their written names by indexing fixed arrays with the enum's integer
 * value, and maps error codes to reasons by a linear scan of a code table. The arrays must follow
 * the enums' declaration order. The static_asserts catch a change in count but not a reordering,
 * which would log the wrong name without any error. Values outside an array fall back to a default
 * name instead of reading past its end.
 */
#include "account/logvocabulary.h"

#include <array>

namespace ztaccount {

namespace {

// The array's size is the count constant. A shorter list still compiles, with null pointers at the
// end that would be returned as names, while a longer list fails to build. Keep exactly one name
// per enumerator.
constexpr std::array<const char *, kLogPhaseCount> kPhaseNames = {
    "started", "succeeded", "failed", "skipped", "deferred", "rejected", "accepted", "changed", "unchanged",
};

// Index i names the LogArea of value i. For example, LogArea::Exchange is 5 and reads "exchange".
constexpr std::array<const char *, kLogAreaCount> kAreaNames = {
    "session",
    "login",
    "startup",
    "sync",
    "refresh",
    "exchange",
    "access_validation",
    "identity_validation",
    "registration",
    "activity",
    "profile",
    "logout",
    "revocation",
    "followup",
    "callback",
    "browser",
    "publication",
    "storage",
    "keyring",
    "local_proof",
};

// Follows LogReason order. For example, TlsVerificationFailure is 7 and reads
// "tls_verification_failure", right after none, other_failure, the four I/O reasons and
// tls_connection_failure.
constexpr std::array<const char *, kLogReasonCount> kReasonNames = {
    "none",
    "other_failure",
    "connection_failure",
    "read_failure",
    "write_failure",
    "cancelled",
    "tls_connection_failure",
    "tls_verification_failure",
    "tls_trust_loading_failure",
    "service_unavailable",
    "client_rejected",
    "request_rejected",
    "invalid_response",
    "invalid_discovery",
    "invalid_token",
    "credential_expired",
    "invalid_profile",
    "invalid_proof",
    "invalid_challenge",
    "authorization_denied",
    "login_required",
    "installation_revoked",
    "slot_limit",
    "throttled",
    "recovery_expired",
    "operation_mismatch",
    "expired_transaction",
    "storage_unavailable",
    "unsupported_schema",
    "stale_context",
    "stale_credentials",
    "keyring_unavailable",
    "keyring_library_unavailable",
    "keyring_api_unavailable",
    "keyring_timeout",
    "lock_busy",
    "invalid_callback",
    "callback_timeout",
    "browser_unavailable",
    "local_transport_rejected",
    "not_due",
    "auth_backoff",
    "hub_backoff",
    "access_current",
    "no_account",
    "pending_operation",
    "default_userinfo_route",
    "wayland_launch",
    "x11_launch",
    "default_launch",
};

// Each assert ties the last enumerator to its count, so adding an enumerator without raising the
// count, and with it the array size, stops the build.
static_assert(int(LogPhase::Unchanged) + 1 == kLogPhaseCount);
static_assert(int(LogArea::LocalProof) + 1 == kLogAreaCount);
static_assert(int(LogReason::DefaultLaunch) + 1 == kLogReasonCount);

struct CodeReason
{
    const char *code;
    LogReason reason;
};

// Several codes may share one reason, as the three that map to ServiceUnavailable do. The scan
// returns the first match, so a code listed twice takes its first reason. Reasons with no entry
// here, such as ConnectionFailure or UnsupportedSchema, never come out of reasonForErrorCode.
constexpr CodeReason kCodeReasons[] = {
    {"unavailable", LogReason::ServiceUnavailable},
    {"temporarily_unavailable", LogReason::ServiceUnavailable},
    {"server_error", LogReason::ServiceUnavailable},
    {"invalid_client", LogReason::ClientRejected},
    {"unauthorized_client", LogReason::ClientRejected},
    {"invalid_request", LogReason::RequestRejected},
    {"invalid_scope", LogReason::RequestRejected},
    {"invalid_target", LogReason::RequestRejected},
    {"invalid_response", LogReason::InvalidResponse},
    {"invalid_discovery", LogReason::InvalidDiscovery},
    {"invalid_token", LogReason::InvalidToken},
    {"token_expired", LogReason::CredentialExpired},
    {"invalid_profile", LogReason::InvalidProfile},
    {"invalid_proof", LogReason::InvalidProof},
    {"invalid_challenge", LogReason::InvalidChallenge},
    {"invalid_grant", LogReason::AuthorizationDenied},
    {"login_required", LogReason::LoginRequired},
    {"installation_revoked", LogReason::InstallationRevoked},
    {"installation_limit", LogReason::SlotLimit},
    {"issuance_throttled", LogReason::Throttled},
    {"registration_throttled", LogReason::Throttled},
    {"recovery_expired", LogReason::RecoveryExpired},
    {"operation_mismatch", LogReason::OperationMismatch},
    {"expired_transaction", LogReason::ExpiredTransaction},
    {"storage_error", LogReason::StorageUnavailable},
    {"secret_store_unavailable", LogReason::KeyringUnavailable},
    {"stale_context", LogReason::StaleContext},
    {"stale_credentials", LogReason::StaleCredentials},
    {"account_busy", LogReason::LockBusy},
    {"cancelled", LogReason::Cancelled},
};

} // namespace

const char *logPhaseName(LogPhase phase)
{
    const int index = int(phase);
    // A value cast from an out-of-range integer, negative or 9 and above, reads "unknown".
    return index >= 0 && index < kLogPhaseCount ? kPhaseNames[size_t(index)] : "unknown";
}

const char *logAreaName(LogArea area)
{
    const int index = int(area);
    return index >= 0 && index < kLogAreaCount ? kAreaNames[size_t(index)] : "unknown";
}

const char *logReasonName(LogReason reason)
{
    const int index = int(reason);
    // Reasons fall back to "other_failure" rather than "unknown", the same name that
    // reasonForErrorCode's OtherFailure result is written as.
    return index >= 0 && index < kLogReasonCount ? kReasonNames[size_t(index)] : "other_failure";
}

// The comparison is exact and case-sensitive. "temporarily_unavailable" yields ServiceUnavailable,
// while "Server_Error" matches no entry among the 30 and yields OtherFailure.
LogReason reasonForErrorCode(const QString &code)
{
    for (const CodeReason &entry : kCodeReasons) {
        if (code == QLatin1String(entry.code))
            return entry.reason;
    }
    return LogReason::OtherFailure;
}

} // namespace ztaccount
