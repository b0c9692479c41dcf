#pragma once

// What an account operation reports to its caller. A value the caller owns and passes by reference.

#include <QString>

namespace ztaccount {

struct OperationError
{
    QString code;    // snake_case machine code ("account_busy", "stale_context", ...) or the service's own
    QString message; // a complete sentence for the user
    qint32 httpStatus = 0;        // 0 when none
    qint32 retryAfterSeconds = 0; // 0 when none
};

// Sets code and message and writes the failure to the diagnostics log (the thread's current area,
// phase "failed", the code's reason; equal events within the repeat window are only counted).
// httpStatus and retryAfterSeconds are left as they are.
void setOperationError(OperationError &error, const QString &code, const QString &message);

} // namespace ztaccount
