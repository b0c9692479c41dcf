#pragma once

// Records of the CC (type 35), RPN (36) and NRPN (37) kinds and their 30-bit range code.

#include "pipecore/pipe.h"

// Range of a controller value. min and max are in the units of the resolution:
// 7-bit MSB as multiples of 128 on the 14-bit scale, 7-bit LSB 0..127, 14-bit 0..16383.
struct cc_range_t
{
    uint16_t min;
    uint16_t max;
    uint8_t resolution; // 0 = 7-bit MSB, 1 = 7-bit LSB, 2 = 14-bit
    uint8_t updateOn;   // 0 = both parts, 1 = coarse part, 2 = fine part

    bool operator==(const cc_range_t &other) const = default;
};

enum : uint8_t { CC_RES_7BIT_MSB = 0, CC_RES_7BIT_LSB = 1, CC_RES_14BIT = 2 };

void cc_init(pipe_t *p, int modifier);
void cc_nrpn_init(pipe_t *p, int rpnOrNrpn, int modifier); // 0 RPN (type 36), 1 NRPN (type 37)

uint32_t cc_range_pack(const cc_range_t &range); // no validation; callers check resolution/updateOn
cc_range_t cc_range_unpack(uint32_t code);

cc_range_t cc_get_range(const pipe_t *p);
uint32_t cc_get_range_code(const pipe_t *p);
uint16_t cc_get_min(const pipe_t *p);
uint16_t cc_get_max(const pipe_t *p);
uint8_t cc_get_resolution(const pipe_t *p);
uint8_t cc_get_update_on(const pipe_t *p);
void cc_set_range(pipe_t *p, const cc_range_t &range);
void cc_set_min(pipe_t *p, uint16_t min);
void cc_set_max(pipe_t *p, uint16_t max);
void cc_set_resolution(pipe_t *p, uint8_t resolution);
void cc_set_update_on(pipe_t *p, uint8_t updateOn);

uint8_t cc_get_channel(const pipe_t *p);
void cc_set_channel(pipe_t *p, uint8_t channel);
uint8_t cc_get_lsb(const pipe_t *p);
void cc_set_lsb(pipe_t *p, uint8_t lsb);

uint8_t cc_nrpn_get_value_coarse_cc(const pipe_t *p);
void cc_nrpn_set_value_coarse_cc(pipe_t *p, uint8_t cc);
bool cc_nrpn_get_value_coarse_cc_enabled(const pipe_t *p);
void cc_nrpn_set_value_coarse_cc_enabled(pipe_t *p, int enabled);
uint8_t cc_nrpn_get_value_fine_cc(const pipe_t *p);
void cc_nrpn_set_value_fine_cc(pipe_t *p, uint8_t cc);
bool cc_nrpn_get_value_fine_cc_enabled(const pipe_t *p);
void cc_nrpn_set_value_fine_cc_enabled(pipe_t *p, int enabled);

// Bits: 0 alwaysEmitParamSelect, 1 alwaysEmitBothMSBAndLSB, 2 alwaysEmitEnd.
uint8_t cc_nrpn_get_always_emit(const pipe_t *p);
void cc_nrpn_set_always_emit(pipe_t *p, uint8_t flags);

// 11-bit controller catalog id: byte 9 | (byte 0 bit 7) << 8 | (dword 4 bits 30-31) << 9; 0 = none.
uint16_t cc_get_catalog_id(const pipe_t *p);
void cc_set_catalog_id(pipe_t *p, uint16_t id);

// 0 CC, 1 NRPN, 2 RPN, 3 any other type.
uint8_t cc_get_kind(const pipe_t *p);
