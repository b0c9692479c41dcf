#pragma once

// The editor's settings store: Qt's native format in user scope, named by the application's
// organisation and application names ("Varnek", "Zentrel Editor", set by the program's main).
// No store object stays open: callers make one when they need it and let it go; what one writes
// the next one of the process reads.

#include <QSettings>

#include <memory>

// A new store object, owned by the returned pointer. GUI thread (QSettings is reentrant, so a
// worker may make its own).
std::shared_ptr<QSettings> makeSettings();
