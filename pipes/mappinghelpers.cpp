/*
 * Packs mapping records bit by bit and asks a headless properties model which parameters of a
 * record a mapping may target now; the name helpers mask their input to two bits before indexing.
 */
#include "pipes/mappinghelpers.h"

#include "pipes/headlesspipemodel.h"
#include "pipes/inactivereason.h"

mapping_t packMapping(uint8_t port, uint8_t channel, pipe_id_t pipeId, uint8_t low, uint8_t high, uint8_t parameter,
                      uint8_t valueMode, uint8_t triggerSource, bool skip, uint16_t next)
{
    // Zeroed first, so any bit that no argument sets stays clear.
    mapping_t m = {};
    m.bytes[0] = uint8_t((port << 4) | (channel & 0x0F));
    m.bytes[1] = pipeId;
    m.bytes[2] = low & 0x7F;
    m.bytes[3] = high & 0x7F;
    // Example: mode 1, source 2 and skip give 0x80 | 0x20 | 0x02 = 0xA2.
    m.bytes[4] = uint8_t(((valueMode & 3) << 5) | (triggerSource & 3) | (skip ? 0x80 : 0));
    m.bytes[5] = parameter;
    const uint16_t link = next & 0x7FFF;
    m.bytes[6] = uint8_t(link);
    m.bytes[7] = uint8_t(link >> 8);
    return m;
}

QSet<int32_t> activeMappableParams(const pipe_t &pipe)
{
    QSet<int32_t> active;
    // Used here only to obtain the record's editor pipe.
    HeadlessPipeModel model(0, nullptr, nullptr, nullptr);
    const auto editor = model.editorPipe(pipe);
    for (const IParam *param : editor->params()) {
        // Null entries in the list are skipped.
        if (param && param->isMappable() && param->isAvailable(pipe) && inactiveReason(pipe, *param).isEmpty())
            active.insert(param->paramIndex());
    }
    return active;
}

QString mappingModeName(uint8_t mode)
{
    static const char *const names[] = {"Scale", "Toggle", "Clip", "Slice"};
    return QString::fromLatin1(names[mode & 3]);
}

QString mappingSourceName(uint8_t source)
{
    static const char *const names[] = {"CC", "Note On", "Note On & Off", ""};
    return QString::fromLatin1(names[source & 3]);
}
