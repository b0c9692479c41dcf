/*
 * Turns the preview counts into one status sentence and a fit flag. A blocked hub gives only the
 * bootloader message, with fits left false. Otherwise the pipe and mapping clauses are each either
 * a plain count or an instruction to remove the excess, a comment clause follows, and an optional
 * note about default port names ends the sentence.
 */
#include "views/insertpreviewstatus.h"

#include <QStringList>

QString pluralSuffix(int64_t n)
{
    // Only exactly one drops the "s", so zero also reads as plural: 0 gives "0 pipes".
    return n == 1 ? QString() : QStringLiteral("s");
}

InsertPreviewStatus insertPreviewStatus(const InsertPreviewCounts &c)
{
    InsertPreviewStatus status;
    // The early return skips every count, so a blocked hub never reports a fit.
    if (c.blocked) {
        status.text = QStringLiteral("Can't be inserted while Zentrel is in Bootloader mode.");
        return status;
    }

    QString pipes;
    if (c.pipes > c.freePipes) {
        // Example: 5 pipes with 3 free gives excess 2 and "A total of 3 pipes can be merged into
        // the main preset. Remove 2 excess pipes."
        const int excess = c.pipes - c.freePipes;
        if (c.freePipes == 1)
            pipes = QStringLiteral("Only a single pipe can be merged into the main preset. Remove %1 excess pipe%2.")
                        .arg(excess)
                        .arg(pluralSuffix(excess));
        else
            pipes = QStringLiteral("A total of %1 pipes can be merged into the main preset. Remove %2 excess pipe%3.")
                        .arg(c.freePipes)
                        .arg(excess)
                        .arg(pluralSuffix(excess));
    } else {
        pipes = QStringLiteral("%1 pipe%2,").arg(c.pipes).arg(pluralSuffix(c.pipes));
    }

    QString mappings;
    if (c.mappings > c.freeMappings) {
        const int excess = c.mappings - c.freeMappings;
        // Example: 3 mappings with 1 free reads "1 mapping can be merged into the main preset.
        // Unmap 2 excess mappings."
        mappings = QStringLiteral("%1 mapping%2 can be merged into the main preset. Unmap %3 excess mapping%4.")
                       .arg(c.freeMappings)
                       .arg(pluralSuffix(c.freeMappings))
                       .arg(excess)
                       .arg(pluralSuffix(excess));
    } else {
        mappings = QStringLiteral("%1 mapping%2,").arg(c.mappings).arg(pluralSuffix(c.mappings));
    }

    QString comments = QStringLiteral("%1 comment%2.").arg(c.comments).arg(pluralSuffix(c.comments));
    // Equal byte counts still fit, matching the test in fits below.
    if (c.freeCommentBytes < c.commentBytes)
        comments += QStringLiteral(" Comments exceed the size limit. Please edit or remove comments to reduce the "
                                   "total comments length by %1 bytes.")
                        .arg(c.commentBytes - c.freeCommentBytes);

    const QString notice =
        c.defaultsNotice
            ? QStringLiteral("Changes to device default port names are not stored in the undo history of main preset.")
            : QString();

    // An empty notice still takes part in the join.
    status.text = QStringList{pipes, mappings, comments, notice}.join(QLatin1Char(' '));
    // Equal counts fit.
    status.fits = c.pipes <= c.freePipes && c.mappings <= c.freeMappings && c.freeCommentBytes >= c.commentBytes;
    return status;
}
