#include "document/loomcraterecords.h"

namespace loomcrate {

void registerLoomcrateMetaTypes()
{
    static const bool done = [] {
        qRegisterMetaType<File>("loomcrate::File");
        qRegisterMetaType<PatchExtended>("loomcrate::PatchExtended");
        qRegisterMetaType<result_t>("loomcrate::result_t");
        return true;
    }();
    (void)done;
}

} // namespace loomcrate
