/*
 * Implements the parameter handler shared by the RPN, NRPN and CC controller kinds: the parameter
 * list, names and keys, reading values from the controller record, turning editor values into
 * ParamEdits, and deciding which rows apply. buildParamList fills the list and keeps the channel
 * row and the LiveParams in CCPipeShared. value and setValue switch on paramIndex, and
 * hasParameterNumber lets the derived kind drop the RPN/NRPN-only rows. Min and Max convert
 * between the engine's stored units and the numbers shown. The live value rows take their limits
 * from an expression object over resolution, min and max, which is evaluated here and also handed
 * out by ccLiveValueLimits.
 */
#include "pipes/ccnrpnpipe.h"

#include "pipecore/records_cc.h"
#include "pipes/ieditorpipeowner.h"
#include "pipes/optionlists.h"
#include "pipes/parameterexpression.h"
#include "pipes/textonlyparams.h"
#include "pipes/valuetypes.h"

#include <QJsonArray>

#include <algorithm>

namespace {

// The paramIndex of each row. The live rows run 17-67 as coarse, fine and 14-bit triples: 17-19
// for the record's selected channel, and 20 + 3c to 22 + 3c for channel c.
enum : int32_t {
    kParamMSB = 1,
    kParamLSB = 2,
    kParam14Bit = 3,
    kUseIncomingCh = 4,
    kChannel = 5,
    kMin = 6,
    kMax = 7,
    kCoarseCCEnabled = 8,
    kCoarseCC = 9,
    kFineCCEnabled = 10,
    kFineCC = 11,
    kUpdateOn = 12,
    kAlwaysEmitParamSelect = 13,
    kAlwaysEmitBoth = 14,
    kAlwaysEmitEnd = 15,
    kResolution = 16,
    kFirstLive = 17,   // the selected channel's coarse part
    kFirstChannelLive = 20,
    kLastLive = 67,
};

bool isLive(int32_t i)
{
    return i >= kFirstLive && i <= kLastLive;
}

bool isValueController(int32_t i)
{
    return i >= kCoarseCCEnabled && i <= kFineCC;
}

int32_t livePart(int32_t i)
{
    // For example, 17 gives 0 (coarse), 21 gives 1 (fine) and 22 gives 2 (14-bit). The same holds
    // in both blocks, because the per-channel block starts 3 after 17.
    return (i - kFirstLive) % 3;
}

const char *partText(int32_t part)
{
    static const char *const kParts[] = {"Coarse", "Fine", "14bit"};
    // part must be 0-2, which is what livePart gives.
    return kParts[part];
}

// The Min (Max) row's number: 7-bit MSB ranges are held in multiples of 128.
int32_t shownLimit(const pipe_t &pipe, uint16_t stored)
{
    const uint8_t resolution = cc_get_resolution(&pipe);
    const int32_t full = resolution == CC_RES_14BIT ? 16383 : 127;
    // For example, 7-bit MSB stored 12800 shows 100, 14-bit stored 20000 is capped to 16383, and
    // 7-bit LSB stored 200 shows 127.
    const int32_t number = resolution == CC_RES_7BIT_MSB ? stored / 128 : stored;
    return std::min(number, full);
}

bool partAvailable(uint8_t resolution, int32_t part)
{
    // Resolutions other than the two 7-bit ones, 14-bit included, leave every part available.
    switch (resolution) {
    case CC_RES_7BIT_MSB:
        return part == CCNRPNPipe::Coarse;
    case CC_RES_7BIT_LSB:
        return part == CCNRPNPipe::Fine;
    default:
        return true;
    }
}

QVariant boolValue(bool flag)
{
    return QVariant::fromValue(BoolValue(flag, "Yes", "No"));
}

QVariant integerValue(int32_t value, int32_t minimum, int32_t maximum)
{
    return QVariant::fromValue(IntegerValue(value, minimum, maximum));
}

ParamEdit flagEdit(int32_t paramIndex, bool stored, const QVariant &value)
{
    const bool flag = boolFromVariant(value);
    // An unchanged flag gives no edit; otherwise 1 or 0 is written.
    return flag == stored ? ParamEdit::none() : ParamEdit(paramIndex, flag ? 1 : 0);
}

ParamEdit numberEdit(int32_t paramIndex, int32_t stored, int32_t number)
{
    return number == stored ? ParamEdit::none() : ParamEdit(paramIndex, number);
}

QJsonObject param(const char *key)
{
    return makeParamReference(QLatin1String(key));
}

} // namespace

namespace {

QJsonObject buildLiveValueLimits(CCNRPNPipe::LivePart part)
{
    // scale is 128 in 7-bit MSB resolution and 1 otherwise, turning the shown Min and Max back
    // into 14-bit units.
    const QJsonObject scale = makeChooseExpression(
        QJsonObject{{QStringLiteral("eq"),
                     QJsonObject{{QStringLiteral("param"), QStringLiteral("resolution")},
                                 {QStringLiteral("value"), QStringLiteral("7BitMSB")}}}},
        128, 1);
    const QJsonArray bounds{param("min"), param("max")};
    // Taking the smaller and the larger of the two bounds keeps the limits ordered even when Min
    // is above Max.
    const QJsonObject low = makeOperation(QStringLiteral("multiply"),
                                          QJsonArray{makeOperation(QStringLiteral("min"), bounds), scale});
    const QJsonObject high = makeOperation(QStringLiteral("multiply"),
                                           QJsonArray{makeOperation(QStringLiteral("max"), bounds), scale});
    const QJsonObject is14 = QJsonObject{
        {QStringLiteral("eq"), QJsonObject{{QStringLiteral("param"), QStringLiteral("resolution")},
                                           {QStringLiteral("value"), QStringLiteral("14Bit")}}}};

    QJsonValue minimum;
    QJsonValue maximum;
    switch (part) {
    case CCNRPNPipe::Coarse:
        // For example, 7-bit MSB with Min 10 and Max 100 gives low 1280 and high 12800, so the
        // coarse part spans 10-100. 7-bit LSB with 5-90 gives a coarse part of 0-0.
        minimum = makeOperation(QStringLiteral("floorDivide"), QJsonArray{low, 128});
        maximum = makeOperation(QStringLiteral("floorDivide"), QJsonArray{high, 128});
        break;
    case CCNRPNPipe::Fine: {
        // In 14-bit resolution the fine part spans 0-127 unless the whole range lies below 128.
        auto fine = [&is14](const QJsonObject &bound, int otherwise) {
            const QJsonObject inFirstStep =
                wrapExpression(makeOperation(QStringLiteral("lessOrEqual"), QJsonArray{bound, 127}));
            // Outside 14-bit resolution the bound stays as it is. For example, 14-bit with Min 20
            // and Max 9000 gives the fine part 20-127, because only the low bound lies within
            // 0-127.
            return makeChooseExpression(is14, makeChooseExpression(inFirstStep, bound, otherwise), bound);
        };
        minimum = fine(low, 0);
        maximum = fine(high, 127);
        break;
    }
    case CCNRPNPipe::Full14Bit:
        minimum = low;
        maximum = high;
        break;
    }
    return QJsonObject{{QStringLiteral("minimum"), wrapExpression(minimum)},
                       {QStringLiteral("maximum"), wrapExpression(maximum)}};
}

} // namespace

QJsonObject ccLiveValueLimits(CCNRPNPipe::LivePart part)
{
    // The same three objects every time, asked for by every live cell: built once.
    static const QJsonObject coarse = buildLiveValueLimits(CCNRPNPipe::Coarse);
    static const QJsonObject fine = buildLiveValueLimits(CCNRPNPipe::Fine);
    static const QJsonObject full = buildLiveValueLimits(CCNRPNPipe::Full14Bit);
    switch (part) {
    case CCNRPNPipe::Coarse:
        return coarse;
    case CCNRPNPipe::Fine:
        return fine;
    case CCNRPNPipe::Full14Bit:
        // Full14Bit, and any other value, falls through to the 14-bit limits.
        break;
    }
    return full;
}

void CCNRPNPipe::buildParams(const pipe_t &pipe, const Mappings &)
{
    buildParamList(pipe, true);
}

void CCNRPNPipe::buildParamList(const pipe_t &pipe, bool parameterKind)
{
    // modifier follows acceptsInput and decides whether the use-incoming-channel row and the value
    // controller rows are added.
    const bool modifier = pipe.acceptsInput();
    // The catalog name row comes first, and only for the owner shown in the window.
    if (owner() && owner()->isShownInWindow())
        addParam(std::make_unique<CatalogNameParam>(owner()));
    addParam(kResolution, BaseParam::NotMappable | BaseParam::CommitOnClose, kResolution, this);
    addParam(kParamMSB, 0, kParamMSB, this);
    addParam(kParamLSB, 0, kParamLSB, this);
    if (parameterKind)
        addParam(kParam14Bit, BaseParam::NotMappable, kParam14Bit, this);
    addParam(kMin, BaseParam::NotMappable | BaseParam::CommitOnClose, kMin, this);
    addParam(kMax, BaseParam::NotMappable | BaseParam::CommitOnClose, kMax, this);
    if (modifier)
        addParam(kUseIncomingCh, 0, kUseIncomingCh, this);
    // channelParam keeps a pointer to the channel row; the live pointers below are kept the same
    // way.
    channelParam = addParam(kChannel, 0, kChannel, this);
    addParam(17, BaseParam::LiveOnly, 17, this);
    addParam(18, BaseParam::LiveOnly, 18, this);
    // Row 19 is the selected channel's 14-bit value. It is a LiveParam, but value reads its number
    // from the channelLiveParams entry of the record's channel.
    selectedLiveParam = addLiveParam(19, BaseParam::LiveOnly | BaseParam::NotMappable, 19, this);
    if (parameterKind) {
        // In a generator bytes 1-2 hold the row index and source link, not the value controllers.
        if (modifier) {
            for (int32_t i = kCoarseCCEnabled; i <= kFineCC; ++i)
                addParam(i, 0, i, this);
        }
        for (int32_t i = kUpdateOn; i <= kAlwaysEmitEnd; ++i)
            addParam(i, 0, i, this);
    }
    for (int32_t c = 0; c < 16; ++c) {
        const int32_t first = kFirstChannelLive + 3 * c;
        // The coarse and fine rows are plain, mappable parameters. Only each channel's 14-bit row
        // holds the LiveParam, and it is not mappable.
        addParam(first, BaseParam::LiveOnly, first, this);
        addParam(first + 1, BaseParam::LiveOnly, first + 1, this);
        channelLiveParams[c] = addLiveParam(first + 2, BaseParam::LiveOnly | BaseParam::NotMappable, first + 2, this);
    }
}

PipeParamDependencies CCNRPNPipe::paramDependencies(const pipe_t &pipe, const IParam *param) const
{
    PipeParamDependencies dependencies = BasePipe::paramDependencies(pipe, param);
    const int32_t i = param->paramIndex();
    if (i == kResolution) {
        // Resolution changes which live parts are available and the Min and Max range, so it marks
        // the layout invalid.
        dependencies.invalidatesLayout = true;
    } else if (i == kMin || i == kMax) {
        dependencies.addPrerequisite(kResolution);
    } else if (i >= kFirstLive && i < kFirstChannelLive) {
        // The selected channel's rows also depend on the channel, which picks both their name and
        // the LiveParam they read.
        for (int32_t prerequisite : {kResolution, kChannel, kMin, kMax})
            dependencies.addPrerequisite(prerequisite);
    } else if (isLive(i)) {
        for (int32_t prerequisite : {kResolution, kMin, kMax})
            dependencies.addPrerequisite(prerequisite);
    }
    return dependencies;
}

QString CCNRPNPipe::name(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    switch (i) {
    case kParamMSB: return QStringLiteral("Param MSB");
    case kParamLSB: return QStringLiteral("Param LSB");
    case kParam14Bit: return QStringLiteral("Param 14bit");
    case kUseIncomingCh: return QStringLiteral("Use Incoming Ch.");
    case kChannel: return QStringLiteral("Channel");
    case kMin: return QStringLiteral("Min");
    case kMax: return QStringLiteral("Max");
    case kCoarseCCEnabled: return QStringLiteral("Value Coarse CC Enabled");
    case kCoarseCC: return QStringLiteral("Value Coarse CC");
    case kFineCCEnabled: return QStringLiteral("Value Fine CC Enabled");
    case kFineCC: return QStringLiteral("Value Fine CC");
    case kUpdateOn: return QStringLiteral("Update On");
    case kAlwaysEmitParamSelect: return QStringLiteral("Always Emit Param Select");
    case kAlwaysEmitBoth: return QStringLiteral("Always Emit Both MSB and LSB");
    case kAlwaysEmitEnd: return QStringLiteral("Always Emit End");
    case kResolution: return QStringLiteral("Resolution");
    default: break;
    }
    if (!isLive(i))
        return {};
    const QString part = QLatin1String(partText(livePart(i)));
    if (i < kFirstChannelLive)
        return QStringLiteral("Selected Ch. %1 Value %2").arg(cc_get_channel(&pipe) + 1).arg(part);
    return QStringLiteral("Ch. %1 Value %2").arg((i - kFirstChannelLive) / 3 + 1).arg(part);
}

QString CCNRPNPipe::key(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    switch (i) {
    case kParamMSB: return QStringLiteral("paramMSB");
    case kParamLSB: return QStringLiteral("paramLSB");
    case kParam14Bit: return QStringLiteral("param14bit");
    case kUseIncomingCh: return QStringLiteral("useIncomingCh");
    case kChannel: return QStringLiteral("channel");
    case kMin: return QStringLiteral("min");
    case kMax: return QStringLiteral("max");
    case kCoarseCCEnabled: return QStringLiteral("valueCoarseCCEnabled");
    case kCoarseCC: return QStringLiteral("valueCoarseCC");
    case kFineCCEnabled: return QStringLiteral("valueFineCCEnabled");
    case kFineCC: return QStringLiteral("valueFineCC");
    case kUpdateOn: return QStringLiteral("updateOn");
    case kAlwaysEmitParamSelect: return QStringLiteral("alwaysEmitParamSelect");
    case kAlwaysEmitBoth: return QStringLiteral("alwaysEmitBothMSBAndLSB");
    case kAlwaysEmitEnd: return QStringLiteral("alwaysEmitEnd");
    case kResolution: return QStringLiteral("resolution");
    default: break;
    }
    if (!isLive(i))
        return {};
    const QString part = QLatin1String(partText(livePart(i)));
    if (i < kFirstChannelLive)
        return QStringLiteral("selectedCh%1Value%2").arg(cc_get_channel(&pipe) + 1).arg(part);
    return QStringLiteral("ch%1Value%2").arg((i - kFirstChannelLive) / 3 + 1).arg(part);
}

QVariant CCNRPNPipe::value(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    // Without a parameter number, the 14-bit number and rows 8-15 have no value.
    if (!hasParameterNumber() && (i == kParam14Bit || (i >= kCoarseCCEnabled && i <= kAlwaysEmitEnd)))
        return {};
    if (isValueController(i) && !pipe_get_modifier_flag(&pipe))
        return {};
    switch (i) {
    case kParamMSB: return integerValue(pipe_get_7bit0(&pipe), 0, 127);
    case kParamLSB: return integerValue(cc_get_lsb(&pipe), 0, 127);
    case kCoarseCC: return integerValue(cc_nrpn_get_value_coarse_cc(&pipe), 0, 127);
    case kFineCC: return integerValue(cc_nrpn_get_value_fine_cc(&pipe), 0, 127);
    // For example, MSB 3 and LSB 5 give 389.
    case kParam14Bit: return integerValue(pipe_get_7bit0(&pipe) * 128 + cc_get_lsb(&pipe), 0, 16383);
    case kUseIncomingCh: return boolValue(pipe_get_bit3_7(&pipe));
    case kCoarseCCEnabled: return boolValue(cc_nrpn_get_value_coarse_cc_enabled(&pipe));
    case kFineCCEnabled: return boolValue(cc_nrpn_get_value_fine_cc_enabled(&pipe));
    case kAlwaysEmitParamSelect:
    case kAlwaysEmitBoth:
    case kAlwaysEmitEnd:
        // Bit 0 of the always-emit byte is Param Select, bit 1 is Both MSB and LSB, and bit 2 is
        // End.
        return boolValue((cc_nrpn_get_always_emit(&pipe) >> (i - kAlwaysEmitParamSelect)) & 1);
    case kChannel: return integerValue(cc_get_channel(&pipe) + 1, 1, 16);
    case kMin:
    case kMax: {
        // The range is 0-16383 in 14-bit resolution and 0-127 in both 7-bit ones.
        const int32_t full = cc_get_resolution(&pipe) == CC_RES_14BIT ? 16383 : 127;
        return integerValue(shownLimit(pipe, i == kMin ? cc_get_min(&pipe) : cc_get_max(&pipe)), 0, full);
    }
    case kUpdateOn: return QVariant::fromValue(makeComboValue(ccUpdateOnOptions, cc_get_update_on(&pipe)));
    case kResolution: return QVariant::fromValue(makeComboValue(ccResolutionOptions, cc_get_resolution(&pipe)));
    default: break;
    }
    if (!isLive(i))
        return {};

    // The selected rows read the LiveParam of the record's current channel.
    const int32_t channel = i < kFirstChannelLive ? cc_get_channel(&pipe) : (i - kFirstChannelLive) / 3;
    const LiveParam *live = channelLiveParams[size_t(channel)];
    const int32_t v = live ? live->liveValue : 0;
    const int32_t part = livePart(i);
    // For example, a live value of 1000 shows coarse 7, fine 104 and 14-bit 1000.
    const int32_t number = part == Coarse ? v >> 7 : part == Fine ? v & 0x7F : v;

    const QString resolution = ccResolutionOptions.tokenOf(cc_get_resolution(&pipe));
    const int32_t shownMin = shownLimit(pipe, cc_get_min(&pipe));
    const int32_t shownMax = shownLimit(pipe, cc_get_max(&pipe));
    // Any key other than resolution and min gets the shown Max. The limit expressions use only
    // these three keys.
    const ExpressionResolver resolver = [&](const QString &key) -> QJsonValue {
        if (key == QLatin1String("resolution"))
            return resolution;
        if (key == QLatin1String("min"))
            return shownMin;
        return shownMax;
    };
    // The limits are built from the shown Min and Max, so they follow the numbers in the rows
    // rather than the stored units.
    const QJsonObject limits = resolveExpressions(ccLiveValueLimits(LivePart(part)), resolver).toObject();
    return integerValue(number, limits.value(QLatin1String("minimum")).toInt(),
                        limits.value(QLatin1String("maximum")).toInt());
}

ParamEdit CCNRPNPipe::setValue(const pipe_t &pipe, const IParam *param, const QVariant &value) const
{
    const int32_t i = param->paramIndex();
    if (!hasParameterNumber() && (i == kParam14Bit || (i >= kCoarseCCEnabled && i <= kAlwaysEmitEnd)))
        return ParamEdit::none();
    // The hub model neither writes nor maps these on a generator record.
    if (isValueController(i) && !pipe_get_modifier_flag(&pipe))
        return ParamEdit::none();
    // Read as an integer for every row. The flag and combo rows ignore it and read value
    // themselves.
    const int32_t number = IntegerValue::fromVariant(value).value;
    switch (i) {
    case kParamMSB: return numberEdit(i, pipe_get_7bit0(&pipe), number);
    case kParamLSB: return numberEdit(i, cc_get_lsb(&pipe), number);
    case kCoarseCC: return numberEdit(i, cc_nrpn_get_value_coarse_cc(&pipe), number);
    case kFineCC: return numberEdit(i, cc_nrpn_get_value_fine_cc(&pipe), number);
    // Compared with MSB * 128 + LSB, so entering the current combined number gives no edit.
    case kParam14Bit: return numberEdit(i, pipe_get_7bit0(&pipe) * 128 + cc_get_lsb(&pipe), number);
    case kUseIncomingCh: return flagEdit(i, pipe_get_bit3_7(&pipe), value);
    case kCoarseCCEnabled: return flagEdit(i, cc_nrpn_get_value_coarse_cc_enabled(&pipe), value);
    case kFineCCEnabled: return flagEdit(i, cc_nrpn_get_value_fine_cc_enabled(&pipe), value);
    case kAlwaysEmitParamSelect:
    case kAlwaysEmitBoth:
    case kAlwaysEmitEnd:
        return flagEdit(i, (cc_nrpn_get_always_emit(&pipe) >> (i - kAlwaysEmitParamSelect)) & 1, value);
    case kChannel:
        // Any number may come from outside (preset JSON, the loopback interface): it wraps rather
        // than overflows, as in the other kinds.
        return number == cc_get_channel(&pipe) + 1 ? ParamEdit::none() : ParamEdit(i, int32_t(int64_t(number) - 1));
    case kMin:
    case kMax: {
        // For example, 100 in 7-bit MSB resolution is written as 12800 and compared with the
        // stored value. The product is formed in 64 bits before the cast back.
        const int32_t written =
            cc_get_resolution(&pipe) == CC_RES_7BIT_MSB ? int32_t(int64_t(number) * 128) : number;
        return numberEdit(i, i == kMin ? cc_get_min(&pipe) : cc_get_max(&pipe), written);
    }
    case kUpdateOn:
    case kResolution: {
        // No selection chooses nothing (the engine would read -1 as a valid choice).
        const int32_t selected = ComboValue::fromVariant(value).selected;
        if (selected < 0)
            return ParamEdit::none();
        return numberEdit(i, i == kUpdateOn ? cc_get_update_on(&pipe) : cc_get_resolution(&pipe), selected);
    }
    default: break;
    }
    if (!isLive(i))
        return ParamEdit::none();
    // Every live row becomes a preview write without any comparison; any other unknown index gives
    // no edit.
    ParamEdit edit(i, number);
    edit.preview = true;
    return edit;
}

QVariant CCNRPNPipe::valueToolTip(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    // Only live rows that the resolution leaves unavailable get a tool tip.
    if (!isLive(i) || isAvailable(pipe, param))
        return {};
    const uint8_t resolution = cc_get_resolution(&pipe);
    return QStringLiteral("Not applicable for %1 resolution.")
        .arg(QString::fromLatin1(ccResolutionOptions.labelOf(resolution)));
}

bool CCNRPNPipe::isAvailable(const pipe_t &pipe, const IParam *param) const
{
    const int32_t i = param->paramIndex();
    if (isLive(i))
        return partAvailable(cc_get_resolution(&pipe), livePart(i));
    if (isValueController(i))
        return pipe_get_modifier_flag(&pipe);
    return true;
}
