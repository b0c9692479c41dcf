/*
 * Maps the catalog's protocol and resolution texts onto pipe type and range-resolution codes, and
 * packs a parameter's product, kind, address and resolution into the 32-bit keys the catalog files
 * things under. The pipe overloads read the same fields from a record, so a record and a catalog
 * row for the same parameter meet on one key.
 */
#include "catalog/catalogkeys.h"

#include "pipecore/records_cc.h"

uint8_t catalogProtocolType(const QString &protocol)
{
    if (protocol == QLatin1String("CC"))
        return PIPE_TYPE_CC;
    if (protocol == QLatin1String("NRPN"))
        return PIPE_TYPE_CC_NRPN;
    return PIPE_TYPE_CC_RPN;
}

uint8_t catalogResolutionCode(const QString &resolution)
{
    if (resolution == QLatin1String("7_msb"))
        return CC_RES_7BIT_MSB;
    if (resolution == QLatin1String("7_lsb"))
        return CC_RES_7BIT_LSB;
    return CC_RES_14BIT;
}

uint32_t catalogBindingKey(uint16_t productId, uint8_t type, uint8_t msb, uint8_t lsb, uint8_t resolution)
{
    uint32_t kind;
    switch (type) {
    case PIPE_TYPE_CC: kind = 0; break;
    case PIPE_TYPE_CC_NRPN: kind = 1; break;
    default: kind = 2; break;
    }
    // Zeroing the ignored byte gives a 7-bit MSB CC 7 the same key with any LSB. With product 3,
    // msb 7 and resolution 0, the key is 7 << 7 = 896 plus 3 << 18 = 786432, which is 787328.
    if (type == PIPE_TYPE_CC) {
        if (resolution == CC_RES_7BIT_MSB)
            lsb = 0;
        else if (resolution == CC_RES_7BIT_LSB)
            msb = 0;
    } else {
        resolution = 0;
    }
    return uint32_t(lsb & 0x7F) | uint32_t(msb & 0x7F) << 7 | uint32_t(resolution & 0x3) << 14 | kind << 16 |
           uint32_t(productId & 0x7FF) << 18;
}

uint32_t catalogEnumKey(uint16_t productId, uint8_t type, uint8_t msb, uint8_t lsb, uint8_t resolution)
{
    // The resolution is added back at bits 29-30 even for RPN and NRPN, where the binding key
    // dropped it.
    return catalogBindingKey(productId, type, msb, lsb, resolution) | uint32_t(resolution & 0x3) << 29;
}

uint32_t pipeBindingKey(const pipe_t &pipe)
{
    return catalogBindingKey(cc_get_catalog_id(&pipe), pipe_get_type(&pipe), pipe_get_7bit0(&pipe), cc_get_lsb(&pipe),
                             cc_get_resolution(&pipe));
}

uint32_t pipeEnumKey(const pipe_t &pipe)
{
    return catalogEnumKey(cc_get_catalog_id(&pipe), pipe_get_type(&pipe), pipe_get_7bit0(&pipe), cc_get_lsb(&pipe),
                          cc_get_resolution(&pipe));
}

QString productLookupKey(const QString &manufacturer, const QString &name)
{
    return manufacturer.normalized(QString::NormalizationForm_C).toCaseFolded() + QChar(0) +
           name.normalized(QString::NormalizationForm_C).toCaseFolded();
}
