/*
 * Specialises the CC/NRPN editor for the plain CC kind. It builds the parameter list with
 * buildParamList's flag set to false, renames the rows at indices 1 and 2, and uses the base names
 * and keys for every other row.
 */
#include "pipes/ccpipe.h"

#include "pipes/iparam.h"

void CCPipe::buildParams(const pipe_t &pipe, const Mappings &)
{
    buildParamList(pipe, false);
}

QString CCPipe::name(const pipe_t &pipe, const IParam *param) const
{
    switch (param->paramIndex()) {
    case 1:
        return QStringLiteral("CC MSB");
    case 2:
        return QStringLiteral("CC LSB");
    default:
        return CCNRPNPipe::name(pipe, param);
    }
}

QString CCPipe::key(const pipe_t &pipe, const IParam *param) const
{
    switch (param->paramIndex()) {
    case 1:
        return QStringLiteral("CCMSB");
    case 2:
        return QStringLiteral("CCLSB");
    default:
        return CCNRPNPipe::key(pipe, param);
    }
}
