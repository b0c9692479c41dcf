/*
 * Registers the patch-sharing records with Qt's meta-type system under their namespaced names. A
 * function-local static runs the registrations on the first call only, so later calls do nothing.
 */
#include "document/loomcraterecords.h"

namespace loomcrate {

void registerLoomcrateMetaTypes()
{
    static const bool done = [] {
        qRegisterMetaType<Patch>("loomcrate::Patch");
        qRegisterMetaType<PatchExtended>("loomcrate::PatchExtended");
        qRegisterMetaType<File>("loomcrate::File");
        qRegisterMetaType<Author>("loomcrate::Author");
        qRegisterMetaType<TaxonomyInline>("loomcrate::TaxonomyInline");
        qRegisterMetaType<result_t>("loomcrate::result_t");
        return true;
    }();
    (void)done;
}

} // namespace loomcrate
