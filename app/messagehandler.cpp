/*
 * Filters Qt log messages: the two collation warnings are dropped only when they arrive as
 * QtWarningMsg with exactly that text. Every other message goes to the handler that
 * installMessageHandler replaced. When there is no such handler, the message is formatted with
 * qFormatLogMessage and printed on standard error.
 */
#include "app/messagehandler.h"

#include <cstdio>

const char kCaseInsensitiveCollationWarning[] =
    "Case insensitive sorting unsupported in the posix collation implementation";
const char kNumericCollationWarning[] = "Numeric mode unsupported in the posix collation implementation";

namespace {

QtMessageHandler previousHandler = nullptr;

} // namespace

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The whole text must match, so the same words at another message level, or inside a longer
    // message, still pass.
    if (type == QtWarningMsg
        && (message == QLatin1String(kCaseInsensitiveCollationWarning)
            || message == QLatin1String(kNumericCollationWarning)))
        return;
    if (previousHandler) {
        previousHandler(type, context, message);
        return;
    }
    const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
}

QtMessageHandler installMessageHandler()
{
    previousHandler = qInstallMessageHandler(messageHandler);
    return previousHandler;
}
