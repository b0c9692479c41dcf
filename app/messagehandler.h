#pragma once

// The editor's Qt message handler, installed before anything else in the process. It drops two
// warnings the collation of the C/POSIX locale gives on every sorted list, and passes everything
// else to the handler it replaced, or, without one, prints the formatted message on standard
// error. Any thread may log; the replaced handler is written once, before other threads exist.

#include <QString>
#include <QtGlobal>

// The warnings dropped, exactly as Qt words them.
extern const char kCaseInsensitiveCollationWarning[];
extern const char kNumericCollationWarning[];

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Installs messageHandler and keeps the handler it replaces; answers that handler.
QtMessageHandler installMessageHandler();
