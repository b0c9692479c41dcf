/*
 * Turns a pipe record into its help page URL, using quick-links when the record has no type key.
 */
#include "pipes/pipehelpurl.h"

#include "pipes/pipetypenames.h"
#include "uicommon/helppages.h"

QUrl pipeHelpUrl(const pipe_t &pipe)
{
    const QString key = pipeTypeKey(pipe);
    return helpPageUrl(key.isEmpty() ? QStringLiteral("quick-links") : key);
}
