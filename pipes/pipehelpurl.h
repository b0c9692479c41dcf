#pragma once

// The help page of a pipe: "<type key>.html" in the documentation directory
// (uicommon/helppages.h), or "quick-links.html", the list of every pipe's page, for a record without
// a type key. GUI thread only.

#include "pipecore/pipe.h"

#include <QUrl>

QUrl pipeHelpUrl(const pipe_t &pipe);
