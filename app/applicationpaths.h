#pragma once

// Process-wide facts of the editor program: its version, and the CA bundle its HTTPS requests
// trust ("ca-bundle.crt" beside the program, else none: the system's trust store), which the main
// window sets while it is built. GUI thread only.

#include "zentrelversion.h" // kApplicationVersion, the editor's version

#include <QString>

// The CA bundle path; empty until the main window has set it.
QString caBundlePath();
void setCaBundlePath(const QString &path);
// "ca-bundle.crt" in the program's directory when that file exists, else empty.
QString defaultCaBundlePath();
