#pragma once

// The editor class of the CC pipe (type 35): the controller kinds' list without the 14-bit
// parameter number and the RPN/NRPN-only rows, its numbers named "CC MSB" and "CC LSB".

#include "pipes/ccnrpnpipe.h"

class CCPipe : public CCNRPNPipe
{
public:
    void buildParams(const pipe_t &pipe, const Mappings &mappings) override;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;

protected:
    bool hasParameterNumber() const override { return false; }
};
