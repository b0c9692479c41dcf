#pragma once

// The one box that tells the user a patch of the patch-sharing service could not be downloaded,
// whether it was dropped from the patch browser or activated there: "Downloading the preset failed
// with error <code>!", then the preset's title and, when known, why (a sentence naming the service,
// its address and the cause). A critical box through the dialog seam, its texts plain. GUI thread.

#include "document/loomcraterecords.h"

#include <QString>

class QWidget;

void reportLoomcrateDownloadFailure(QWidget *parent, const loomcrate::Patch &patch, loomcrate::result_t code,
                                    const QString &cause);
