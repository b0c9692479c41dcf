#include "document/presetschema.h"

bool presetSchemaAvailable()
{
    return false;
}
