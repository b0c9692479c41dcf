// Editor pipes and the type tables over any record bytes: records come from preset files, backups
// and the hub, so every kind's texts, values, edits and bulk actions, the type names, keys and icon
// paths, and the note texts of values read from a record must answer without reading past a table.
// Input: 12 record bytes, then optional bytes that pick a note value's fields.

#include "pipes/editorpipefactory.h"
#include "pipes/pipetypenames.h"
#include "pipes/tempodivision.h"
#include "pipes/valuetypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < sizeof(pipe_t))
        return 0;
    pipe_t record;
    std::memcpy(record.bytes, data, sizeof record.bytes);
    registerValueConverters();

    const auto pipe = createEditorPipe(record);
    for (const IParam *param : pipe->params()) {
        (void)param->name(record);
        (void)param->key(record);
        const QVariant value = param->value(record);
        (void)param->displayValue(record).toString();
        (void)param->nameToolTip(record);
        (void)param->valueToolTip(record);
        (void)param->isAvailable(record);
        (void)param->isMappable();
        (void)valueKindName(value);
        (void)param->setValue(record, value);
        (void)pipe->dependencies(record, param->paramIndex());
    }
    for (const QString &action : pipe->bulkActions())
        (void)pipe->applyBulkAction(record, action);

    for (bool hybrid : {false, true})
        (void)pipeIconPath(record, hybrid);
    (void)pipeTypeName(record);
    (void)pipeTypeKey(record);
    (void)portName(record.bytes[0]);
    (void)tempoDivisionText(pipe_read_u16(&record, 0));

    if (size >= sizeof(pipe_t) + 4) {
        const uint8_t *n = data + sizeof(pipe_t);
        const NoteValue note(int8_t(n[0]), -128, 127, n[1] % 6, int8_t(n[2]) % 6, int8_t(n[3]));
        (void)note.toString();
        (void)QVariant::fromValue(note).toString();
        (void)OptionalNoteValue(int8_t(n[0]), -128, 127, n[1] % 6, int8_t(n[2]) % 6, int8_t(n[3])).toString();
    }
    return 0;
}
