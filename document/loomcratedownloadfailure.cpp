/*
 * Builds the critical download-failure box and shows it through the shared dialog service, adding
 * the preset line and the cause line only when each is known.
 */
#include "document/loomcratedownloadfailure.h"

#include "uicommon/dialogs.h"

void reportLoomcrateDownloadFailure(QWidget *parent, const loomcrate::Patch &patch, loomcrate::result_t code,
                                    const QString &cause)
{
    MessageBoxRequest box;
    box.icon = QMessageBox::Critical;
    box.parent = parent;
    box.title = QStringLiteral("Error");
    box.text = QStringLiteral("Downloading the preset failed with error %1!").arg(code);
    // The title is the service's text: plain, as typed.
    QStringList details;
    // With neither a title nor a cause, the informative text stays empty.
    if (!patch.title.empty())
        details << QStringLiteral("Preset: %1").arg(QString::fromStdString(patch.title));
    if (!cause.isEmpty())
        details << cause;
    box.informativeText = details.join(QLatin1Char('\n'));
    box.textFormat = Qt::PlainText;
    box.buttons = QMessageBox::Ok;
    dialogs().messageBox(box);
}
