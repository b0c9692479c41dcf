/*
 * Initialises CC, RPN and NRPN records and converts a controller range to and from a code held in
 * the low 30 bits of the dword at 4, whose top two bits hold bits 9-10 of the catalog id. Every
 * range setter reads the current range, changes one field and repacks it through cc_set_range, so
 * a changed field is checked and reduced exactly as a whole range would be. The other accessors
 * mask single bytes so that fields sharing a byte stay unchanged.
 */
#include "pipecore/records_cc.h"

namespace {

// A packed value q at or above this marks a 7-bit range; a 14-bit range packs max << 14 | min
// below it.
constexpr uint32_t kQ7Bit = 1u << 28;
// Base of the 7-bit LSB ranges: the extra bit 14 is what unpacking uses to tell LSB from MSB.
constexpr uint32_t kQ7BitLsb = (1u << 28) + (1u << 14);
// One past the largest code: the top LSB q is 2^28 + 2^15 - 1, times 3 plus update mode 2.
constexpr uint32_t kCodeLimit = 3u * ((1u << 28) + (1u << 15)); // 805404672
constexpr uint32_t kCodeMask = 0x3FFFFFFFu;

void store_code(pipe_t *p, uint32_t code)
{
    // Bits 30-31 are kept because they carry the catalog id.
    pipe_set_dword4(p, (pipe_get_dword4(p) & ~kCodeMask) | (code & kCodeMask));
}

} // namespace

uint32_t cc_range_pack(const cc_range_t &r)
{
    uint32_t q;
    switch (r.resolution) {
    case CC_RES_14BIT:
        q = uint32_t(r.max & 0x3FFF) << 14 | (r.min & 0x3FFF);
        break;
    case CC_RES_7BIT_MSB:
        // Only the top 7 of the 14 bits survive: a min of 200 stores 1 and reads back as 128.
        q = kQ7Bit + ((uint32_t((r.max & 0x3FFF) >> 7) << 7) | ((r.min & 0x3FFF) >> 7));
        break;
    default: {
        // A 7-bit LSB value above 127 is stored as 127.
        const uint32_t min = (r.min & 0x3FFF) > 127 ? 127 : (r.min & 0x3FFF);
        const uint32_t max = (r.max & 0x3FFF) > 127 ? 127 : (r.max & 0x3FFF);
        q = kQ7BitLsb + (max << 7 | min);
        break;
    }
    }
    // The update mode rides in the remainder mod 3. Example: {0, 16256, MSB, 0} gives q = 2^28 +
    // 16256 = 268451712 and code 805355136.
    return q * 3 + r.updateOn;
}

cc_range_t cc_range_unpack(uint32_t code)
{
    // Codes at or above the limit decode to an empty 14-bit range updating both parts.
    if (code >= kCodeLimit)
        return {0, 0, CC_RES_14BIT, 0};
    cc_range_t r;
    r.updateOn = uint8_t(code % 3);
    const uint32_t q = code / 3;
    if (q < kQ7Bit) {
        r.resolution = CC_RES_14BIT;
        r.min = uint16_t(q & 0x3FFF);
        r.max = uint16_t((q >> 14) & 0x3FFF);
        return r;
    }
    // A value of 0 or 1 in bit 14 of q selects MSB or LSB.
    r.resolution = (q >> 14) & 1 ? CC_RES_7BIT_LSB : CC_RES_7BIT_MSB;
    r.min = uint16_t(q & 0x7F);
    r.max = uint16_t((q >> 7) & 0x7F);
    if (r.resolution == CC_RES_7BIT_MSB) {
        // MSB values go back to the 14-bit scale: 127 becomes 16256.
        r.min <<= 7;
        r.max <<= 7;
    }
    return r;
}

void cc_init(pipe_t *p, int modifier)
{
    pipe_init(p, PIPE_TYPE_CC);
    pipe_set_bit8_4(p, modifier);
    pipe_set_7bit0(p, 1);
    cc_set_lsb(p, 33);
    // 16256 is 127 × 128, the top 7-bit MSB value.
    cc_set_range(p, {0, 16256, CC_RES_7BIT_MSB, 0});
}

void cc_nrpn_init(pipe_t *p, int rpnOrNrpn, int modifier)
{
    // rpnOrNrpn 0 gives PIPE_TYPE_CC_RPN and any non-zero value the type after it.
    pipe_init(p, uint8_t(PIPE_TYPE_CC_RPN + (rpnOrNrpn ? 1 : 0)));
    pipe_set_bit8_4(p, modifier);
    cc_nrpn_set_value_coarse_cc(p, 3);
    cc_nrpn_set_value_coarse_cc_enabled(p, 1);
    cc_nrpn_set_value_fine_cc(p, 35);
    cc_nrpn_set_value_fine_cc_enabled(p, 1);
    cc_set_range(p, {0, 16383, CC_RES_14BIT, 0});
}

uint32_t cc_get_range_code(const pipe_t *p) { return pipe_get_dword4(p) & kCodeMask; }
cc_range_t cc_get_range(const pipe_t *p) { return cc_range_unpack(cc_get_range_code(p)); }
uint16_t cc_get_min(const pipe_t *p) { return cc_get_range(p).min; }
uint16_t cc_get_max(const pipe_t *p) { return cc_get_range(p).max; }
uint8_t cc_get_resolution(const pipe_t *p) { return cc_get_range(p).resolution; }
uint8_t cc_get_update_on(const pipe_t *p) { return cc_get_range(p).updateOn; }

void cc_set_range(pipe_t *p, const cc_range_t &range)
{
    // An out-of-range resolution or update mode leaves the stored code unchanged, without
    // reporting.
    if (range.resolution >= 3 || range.updateOn >= 3)
        return;
    store_code(p, cc_range_pack(range));
}

void cc_set_min(pipe_t *p, uint16_t min)
{
    // The new min goes through packing, so it is reduced as the current resolution requires.
    cc_range_t r = cc_get_range(p);
    r.min = min;
    cc_set_range(p, r);
}

void cc_set_max(pipe_t *p, uint16_t max)
{
    cc_range_t r = cc_get_range(p);
    r.max = max;
    cc_set_range(p, r);
}

void cc_set_resolution(pipe_t *p, uint8_t resolution)
{
    if (resolution > 2)
        return;
    const cc_range_t old = cc_get_range(p);
    uint32_t min = old.min, max = old.max;
    // Values are first brought to 7-bit units when leaving MSB. Example: 14-bit 0..16383 to MSB:
    // max 16383 is capped to 127, then becomes 16256.
    if (old.resolution == CC_RES_7BIT_MSB) {
        min /= 128;
        max /= 128;
    }
    if (resolution != CC_RES_14BIT) {
        if (min >= 128)
            min = 0;
        if (max >= 128)
            max = 127;
    }
    if (resolution == CC_RES_7BIT_MSB) {
        min *= 128;
        max *= 128;
    }
    cc_set_range(p, {uint16_t(min), uint16_t(max), resolution, old.updateOn});
}

void cc_set_update_on(pipe_t *p, uint8_t updateOn)
{
    if (updateOn > 2)
        return;
    cc_range_t r = cc_get_range(p);
    r.updateOn = updateOn;
    cc_set_range(p, r);
}

uint8_t cc_get_channel(const pipe_t *p) { return p->bytes[8] & 0x0F; }
void cc_set_channel(pipe_t *p, uint8_t channel) { p->bytes[8] = uint8_t((p->bytes[8] & 0xF0) | (channel & 0x0F)); }
uint8_t cc_get_lsb(const pipe_t *p) { return p->bytes[3] & 0x7F; }
void cc_set_lsb(pipe_t *p, uint8_t lsb) { p->bytes[3] = uint8_t((p->bytes[3] & 0x80) | (lsb & 0x7F)); }

uint8_t cc_nrpn_get_value_coarse_cc(const pipe_t *p) { return p->bytes[1] & 0x7F; }
void cc_nrpn_set_value_coarse_cc(pipe_t *p, uint8_t cc) { p->bytes[1] = uint8_t((p->bytes[1] & 0x80) | (cc & 0x7F)); }
bool cc_nrpn_get_value_coarse_cc_enabled(const pipe_t *p) { return pipe_read_bit(p, 1, 7); }
void cc_nrpn_set_value_coarse_cc_enabled(pipe_t *p, int enabled) { pipe_write_bit(p, 1, 7, enabled); }
uint8_t cc_nrpn_get_value_fine_cc(const pipe_t *p) { return p->bytes[2] & 0x7F; }
void cc_nrpn_set_value_fine_cc(pipe_t *p, uint8_t cc) { p->bytes[2] = uint8_t((p->bytes[2] & 0x80) | (cc & 0x7F)); }
bool cc_nrpn_get_value_fine_cc_enabled(const pipe_t *p) { return pipe_read_bit(p, 2, 7); }
void cc_nrpn_set_value_fine_cc_enabled(pipe_t *p, int enabled) { pipe_write_bit(p, 2, 7, enabled); }

uint8_t cc_nrpn_get_always_emit(const pipe_t *p) { return (p->bytes[8] >> 5) & 0x07; }
void cc_nrpn_set_always_emit(pipe_t *p, uint8_t flags)
{
    p->bytes[8] = uint8_t((p->bytes[8] & 0x1F) | ((flags & 0x07) << 5));
}

uint16_t cc_get_catalog_id(const pipe_t *p)
{
    // Example: id 1000 is byte 9 = 232, byte 0 bit 7 = 1 (adds 256) and dword bit 30 = 1 (adds
    // 512).
    return uint16_t(p->bytes[9] | (p->bytes[0] & 0x80) << 1 | (pipe_get_dword4(p) >> 30) << 9);
}

void cc_set_catalog_id(pipe_t *p, uint16_t id)
{
    // An id of 2048 or more leaves the record unchanged.
    if (id >= 2048)
        return;
    p->bytes[9] = uint8_t(id);
    pipe_write_bit(p, 0, 7, (id >> 8) & 1);
    // Only bits 30-31 change; the range code below them is kept.
    pipe_set_dword4(p, (pipe_get_dword4(p) & kCodeMask) | uint32_t(id >> 9) << 30);
}

uint8_t cc_get_kind(const pipe_t *p)
{
    switch (pipe_get_type(p)) {
    case PIPE_TYPE_CC: return 0;
    case PIPE_TYPE_CC_NRPN: return 1;
    case PIPE_TYPE_CC_RPN: return 2;
    default: return 3;
    }
}
