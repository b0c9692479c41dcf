#include "uicommon/arrowicon.h"

#include <QSize>

// Registers the library's resources. Q_INIT_RESOURCE must be used outside any namespace.
static void initUiCommonResources()
{
    Q_INIT_RESOURCE(uicommon);
}

QIcon arrowIcon()
{
    // Kept until the process ends and never destroyed: its icon engine may come from a plugin that
    // is unloaded before static destruction.
    static QIcon *cached = new QIcon;
    if (cached->isNull()) {
        initUiCommonResources();
        cached->addFile(QStringLiteral(":/zentrel_editor/Resources/arrow.svg"), QSize(), QIcon::Normal, QIcon::Off);
    }
    return *cached;
}
