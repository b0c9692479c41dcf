#pragma once

// The keys under which the catalog files parameter names, value labels and products, and the
// mapping of the catalog file's texts onto pipe types and range resolutions.
//
// Binding key (32 bits): bits 0-6 LSB, bits 7-13 MSB, bits 14-15 resolution, bits 16-17 kind
// (CC 0, NRPN 1, RPN 2), bits 18-28 product id. A 7-bit MSB CC binding ignores the LSB, a 7-bit LSB
// one the MSB, and RPN and NRPN bindings ignore the resolution, so that each key names what a pipe
// actually sends. The enum key adds the resolution again at bits 29-30: an RPN or NRPN parameter
// may label its values differently per resolution.

#include "pipecore/pipe.h"

#include <QString>

#include <cstdint>

// Mask of a binding key without its product bits: where the standard RPN list keeps its names.
constexpr uint32_t kKeyWithoutProduct = 0x3FFFF;

// "CC" is type 35, "NRPN" 37, any other text 36 (RPN).
uint8_t catalogProtocolType(const QString &protocol);
// "7_msb" is 0, "7_lsb" 1, any other text (the catalog writes "14") 2.
uint8_t catalogResolutionCode(const QString &resolution);

// msb and lsb are 0..127, resolution 0..2, type 35..37, productId 0..2047.
uint32_t catalogBindingKey(uint16_t productId, uint8_t type, uint8_t msb, uint8_t lsb, uint8_t resolution);
uint32_t catalogEnumKey(uint16_t productId, uint8_t type, uint8_t msb, uint8_t lsb, uint8_t resolution);

// The keys of the parameter a CC, RPN or NRPN record addresses (its product, type, address and
// range resolution).
uint32_t pipeBindingKey(const pipe_t &pipe);
uint32_t pipeEnumKey(const pipe_t &pipe);

// Manufacturer and product name, each in Unicode NFC and case-folded, joined by U+0000.
QString productLookupKey(const QString &manufacturer, const QString &name);
