#pragma once

// Process-wide facts of the editor program: its version, and the CA bundle its HTTPS requests
// trust ("ca-bundle.crt" beside the program, else none: the system's trust store), which the main
// window sets while it is built. GUI thread only.

#include <QString>

// The editor's version, as the application object carries it and the settings record it.
inline constexpr const char *kApplicationVersion = "1.17.0";

// The CA bundle path; empty until the main window has set it.
QString caBundlePath();
void setCaBundlePath(const QString &path);
// "ca-bundle.crt" in the program's directory when that file exists, else empty.
QString defaultCaBundlePath();
