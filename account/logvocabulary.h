#pragma once

// The fixed vocabulary of the account diagnostics log: 9 phases, 20 areas and 50 reasons, each
// written by its name, and the reason of an operation's error code. A number outside a table is
// written "unknown" (phases, areas) or "other_failure" (reasons).

#include <QString>

namespace ztaccount {

enum class LogPhase : int {
    Started,
    Succeeded,
    Failed,
    Skipped,
    Deferred,
    Rejected,
    Accepted,
    Changed,
    Unchanged,
};

enum class LogArea : int {
    Session,
    Login,
    Startup,
    Sync,
    Refresh,
    Exchange,
    AccessValidation,
    IdentityValidation,
    Registration,
    Activity,
    Profile,
    Logout,
    Revocation,
    Followup,
    Callback,
    Browser,
    Publication,
    Storage,
    Keyring,
    LocalProof,
};

enum class LogReason : int {
    None,
    OtherFailure,
    // Transport outcomes of the account's HTTP client.
    ConnectionFailure,
    ReadFailure,
    WriteFailure,
    Cancelled,
    TlsConnectionFailure,
    TlsVerificationFailure,
    TlsTrustLoadingFailure,
    ServiceUnavailable,
    ClientRejected,
    RequestRejected,
    InvalidResponse,
    InvalidDiscovery,
    InvalidToken,
    CredentialExpired,
    InvalidProfile,
    InvalidProof,
    InvalidChallenge,
    AuthorizationDenied,
    LoginRequired,
    InstallationRevoked,
    SlotLimit,
    Throttled,
    RecoveryExpired,
    OperationMismatch,
    ExpiredTransaction,
    StorageUnavailable,
    UnsupportedSchema,
    StaleContext,
    StaleCredentials,
    KeyringUnavailable,
    KeyringLibraryUnavailable,
    KeyringApiUnavailable,
    KeyringTimeout,
    LockBusy,
    InvalidCallback,
    CallbackTimeout,
    BrowserUnavailable,
    LocalTransportRejected,
    // Why a start-up or poll step was skipped.
    NotDue,
    AuthBackoff,
    HubBackoff,
    AccessCurrent,
    NoAccount,
    PendingOperation,
    DefaultUserinfoRoute,
    // How the browser was started.
    WaylandLaunch,
    X11Launch,
    DefaultLaunch,
};

inline constexpr int kLogPhaseCount = 9;
inline constexpr int kLogAreaCount = 20;
inline constexpr int kLogReasonCount = 50;

const char *logPhaseName(LogPhase phase);
const char *logAreaName(LogArea area);
const char *logReasonName(LogReason reason);

// The reason under which a failure with this error code is logged; "other_failure" for a code
// outside the table (service codes included).
LogReason reasonForErrorCode(const QString &code);

} // namespace ztaccount
