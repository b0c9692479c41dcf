/*
 * Registers the CC kind and both parameter-number kinds. RPN and NRPN share one maker, so a record
 * of either type id gets a CCNRPNPipe.
 */
#include "pipes/editorkinds.h"

#include "pipes/ccnrpnpipe.h"
#include "pipes/ccpipe.h"
#include "pipes/editorpipefactory.h"

namespace {

std::unique_ptr<BasePipe> makeCC(const pipe_t &)
{
    return std::make_unique<CCPipe>();
}

std::unique_ptr<BasePipe> makeCCNRPN(const pipe_t &)
{
    return std::make_unique<CCNRPNPipe>();
}

} // namespace

void registerParameterEditorKinds(EditorPipeRegistry &registry)
{
    registry.add(PIPE_TYPE_CC, makeCC);
    registry.add(PIPE_TYPE_CC_RPN, makeCCNRPN);
    registry.add(PIPE_TYPE_CC_NRPN, makeCCNRPN);
}
