/*
 * Initialises CC table records and maps each of the eight slot indices to its 7-bit storage: slots
 * 0-3 packed into the dword at 4, slots 4-7 in the low bits of the single bytes listed in
 * kSlotByte. Each write keeps the bit that shares a slot's byte.
 */
#include "pipecore/records_cctable.h"

namespace {

// Byte of the slots kept whole in one byte's bits 0-6 (slots 4-7).
constexpr int kSlotByte[CC_BANK_SLOT_COUNT] = {-1, -1, -1, -1, 0, 3, 8, 9};

} // namespace

void cc_bank_init(pipe_t *p, int modifier)
{
    pipe_init(p, PIPE_TYPE_CC_TABLE);
    for (unsigned slot = 0; slot < CC_BANK_SLOT_COUNT; ++slot)
        cc_bank_set_cc(p, slot, uint8_t(slot));
    cc_bank_set_mode(p, CC_BANK_MODE_TAKEOVER);
    pipe_set_bit3_7(p, modifier);
}

uint8_t cc_bank_get_cc(const pipe_t *p, unsigned slot)
{
    if (slot >= CC_BANK_SLOT_COUNT)
        return 255;
    if (slot < 4)
        return uint8_t((pipe_get_dword4(p) >> (7 * slot)) & 0x7F);
    return p->bytes[kSlotByte[slot]] & 0x7F;
}

void cc_bank_set_cc(pipe_t *p, unsigned slot, uint8_t number)
{
    if (slot >= CC_BANK_SLOT_COUNT)
        return;
    if (slot < 4) {
        const unsigned shift = 7 * slot;
        // Clears the slot's seven bits first so the new number does not mix with the old one.
        const uint32_t dword = pipe_get_dword4(p) & ~(uint32_t(0x7F) << shift);
        pipe_set_dword4(p, dword | (uint32_t(number & 0x7F) << shift));
        return;
    }
    uint8_t &byte = p->bytes[kSlotByte[slot]];
    byte = uint8_t((byte & 0x80) | (number & 0x7F));
}

uint8_t cc_bank_get_channel(const pipe_t *p) { return p->bytes[7] >> 4; }
void cc_bank_set_channel(pipe_t *p, uint8_t channel) { p->bytes[7] = uint8_t((p->bytes[7] & 0x0F) | ((channel & 0x0F) << 4)); }

uint8_t cc_bank_get_mode(const pipe_t *p) { return pipe_read_bit(p, 0, 7) ? 1 : 0; }
void cc_bank_set_mode(pipe_t *p, int mode) { pipe_write_bit(p, 0, 7, mode == 1); }
