#pragma once

// The editor classes of the controller kinds: CCNRPNPipe for the RPN pipe (type 36) and the NRPN
// pipe (type 37), and CCPipe (ccpipe.h, type 35) derived from it. Which parameters a record has
// depends on its modifier bit, so the whole list is built in buildParams. Values are read through
// the controller record accessors; edits are writes in the engine's units (a 7-bit MSB minimum of
// 100 is written as 12800). The live value rows show what the properties model read from the hub
// into the sixteen per-channel 14-bit LiveParams. GUI thread only.

#include "pipes/basepipe.h"

#include <QJsonObject>

#include <array>

// Non-owning pointers into the parameter list of a controller kind; null until buildParams.
struct CCPipeShared
{
    const IParam *channelParam = nullptr;               // paramIndex 5
    LiveParam *selectedLiveParam = nullptr;             // paramIndex 19
    std::array<LiveParam *, 16> channelLiveParams = {}; // paramIndex 22 + 3c, c = 0-15
};

class CCNRPNPipe : public BasePipe, public BaseParamHandler, public CCPipeShared
{
public:
    // The parts of a live value, (paramIndex - 17) mod 3.
    enum LivePart : int32_t { Coarse = 0, Fine = 1, Full14Bit = 2 };

    // [catalog name row, for the model the window shows], resolution, the parameter number (MSB,
    // LSB, 14-bit), min, max, [use incoming channel], channel, the selected channel's live value,
    // [the value controllers], update on, the three always-emit flags, the 48 per-channel rows.
    // Bracketed rows exist only for a modifier record.
    void buildParams(const pipe_t &pipe, const Mappings &mappings) override;
    PipeParamDependencies paramDependencies(const pipe_t &pipe, const IParam *param) const override;

    QString name(const pipe_t &pipe, const IParam *param) const override;
    QString key(const pipe_t &pipe, const IParam *param) const override;
    QVariant value(const pipe_t &pipe, const IParam *param) const override;
    ParamEdit setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const override;
    // "Not applicable for %1 resolution." on the live parts the resolution leaves unavailable;
    // none otherwise.
    QVariant valueToolTip(const pipe_t &pipe, const IParam *param) const override;
    // Live parts by resolution: 7-bit MSB coarse only, 7-bit LSB fine only, 14-bit all. The value
    // controllers (8-11) are not available on a generator record, whose bytes 1-2 hold the row
    // index and source link.
    bool isAvailable(const pipe_t &pipe, const IParam *param) const override;

protected:
    // CCPipe builds the list without the 14-bit parameter number and the RPN/NRPN-only rows.
    void buildParamList(const pipe_t &pipe, bool parameterKind);
    // Whether the class is one of the RPN/NRPN kinds (paramIndexes 3 and 8-15 exist).
    virtual bool hasParameterNumber() const { return true; }
};

// The limits of a live value part as {"minimum": ..., "maximum": ...} in the expression language,
// over the keys "resolution" (the option token), "min" and "max" (as the Min and Max rows show them).
// So a 14-bit range 1000-9000 gives the coarse part 7-70, the fine part 0-127 and the 14-bit part
// 1000-9000.
QJsonObject ccLiveValueLimits(CCNRPNPipe::LivePart part);
