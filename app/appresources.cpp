#include "app/appresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initAppResources()
{
    Q_INIT_RESOURCE(app);
}

void registerAppResources()
{
    static const bool registered = (initAppResources(), true);
    Q_UNUSED(registered);
}
