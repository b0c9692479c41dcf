/*
 * Builds the JSON description of each parameter of a pipe record: name, machine key, index, flags,
 * dependencies, value kind with limits or options and, where exportable, the current value as
 * "default". exportPipeParameterMetadata makes a HeadlessPipeModel to obtain the editor pipe for
 * the record, then works in three passes. The first gathers the available parameters with their
 * dependencies, names and keys; the second turns each into an entry, with describeParameterValue
 * supplying the value part; the third replaces prerequisite indexes with names and keys. The first
 * pass must finish before the others because a prerequisite may come later in parameter order, and
 * any failure stops the export with a message in *error.
 */
#include "pipes/parammetadata.h"

#include "pipecore/records_scale.h"
#include "pipes/baseparam.h"
#include "pipes/degreetonotepipe.h"
#include "pipes/headlesspipemodel.h"
#include "pipes/imodelpipe.h"
#include "pipes/ipipedocument.h"
#include "pipes/pipejson.h"
#include "pipes/pipetypenames.h"
#include "pipes/valuetypes.h"

#include <QHash>
#include <QSet>

#include <vector>

namespace {

// The natural 6th and 7th options of a Degree to Note record.
constexpr int32_t kNatural6th = 21;
constexpr int32_t kNatural7th = 22;

// error may be null; the message is then dropped and only the false return reports the failure.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Degree to Note is a Note to Degree record whose lookup type is set to the degree-to-note
// direction; only that variant gets the natural-option handling.
bool isDegreeToNote(const pipe_t &record)
{
    return pipe_get_type(&record) == PIPE_TYPE_NOTE_TO_DEGREE &&
           note_lookup_get_type(&record) == NOTE_LOOKUP_DEGREE_TO_NOTE;
}

// These two options are described even while the record reports them unavailable, and their
// entries carry an availableWhen condition.
bool isNaturalOption(const pipe_t &record, int32_t paramIndex)
{
    return isDegreeToNote(record) && (paramIndex == kNatural6th || paramIndex == kNatural7th);
}

QString missingValue(const pipe_t &record, const QString &name)
{
    return QStringLiteral("Missing metadata value for pipe \"%1\" parameter \"%2\".").arg(pipeTypeName(record), name);
}

QJsonArray intArray(const QVector<int32_t> &values)
{
    QJsonArray array;
    for (const int32_t value : values)
        array.append(value);
    return array;
}

// The options a choice lists: those not hidden, or all when every one is hidden.
QVector<int32_t> listedOptions(const ComboValue &combo)
{
    QVector<int32_t> listed;
    for (int32_t i = 0; i < combo.tokens.size(); ++i) {
        if (combo.isVisible(i))
            listed.append(i);
    }
    // Falling back to every option keeps a choice whose options are all hidden from being
    // described with an empty enum.
    if (listed.isEmpty()) {
        for (int32_t i = 0; i < combo.tokens.size(); ++i)
            listed.append(i);
    }
    return listed;
}

// Example: tokens a, b, c with b hidden and c disabled give enum [a, c], options for a and c with
// c marked disabled, and enabledEnum [a]; enabledEnum is left out when every listed option is
// enabled. A missing label becomes an empty string.
void describeCombo(const ComboValue &combo, QJsonObject *out)
{
    QJsonArray tokens;
    QJsonArray options;
    QJsonArray enabled;
    for (const int32_t i : listedOptions(combo)) {
        const QString token = combo.tokens.at(i);
        tokens.append(token);
        options.append(QJsonObject{{QStringLiteral("value"), token},
                                   {QStringLiteral("label"), i < combo.labels.size() ? combo.labels.at(i) : QString()},
                                   {QStringLiteral("enabled"), combo.isEnabled(i)}});
        if (combo.isEnabled(i))
            enabled.append(token);
    }
    out->insert(QStringLiteral("valueKind"), QStringLiteral("enum"));
    out->insert(QStringLiteral("jsonType"), QStringLiteral("string"));
    out->insert(QStringLiteral("enum"), tokens);
    out->insert(QStringLiteral("options"), options);
    if (enabled.size() != tokens.size())
        out->insert(QStringLiteral("enabledEnum"), enabled);
}

// Note and optional note share one shape and differ only in the valueKind text passed in.
void describeNote(const NoteValue &note, const char *kind, QJsonObject *out)
{
    out->insert(QStringLiteral("valueKind"), QString::fromLatin1(kind));
    out->insert(QStringLiteral("jsonType"), QStringLiteral("integer"));
    out->insert(QStringLiteral("minimum"), note.minimum);
    out->insert(QStringLiteral("maximum"), note.maximum);
    out->insert(QStringLiteral("displayShift"), note.displayShift);
}

// One described parameter between the passes.
struct Taken
{
    const IParam *param;
    PipeParamDependencies dependencies;
    QString name;
    QString key;
    QVariant value;
};

} // namespace

// *out is reset first. An invalid value fails at once. For exported parameters the current value
// goes into "default" through exportParameterValueJson, left out when that gives null; a non-empty
// failure text fails the call with the pipe and parameter appended.
bool describeParameterValue(const QVariant &value, const pipe_t &pipe, const IParam *param, QJsonObject *out,
                            QString *error)
{
    *out = QJsonObject();
    const QString name = param->name(pipe);
    if (!value.isValid()) {
        setError(error, missingValue(pipe, name));
        return false;
    }
    const bool exported = !(param->flags() & BaseParam::NotExported);
    if (exported) {
        QString failure;
        const QJsonValue json = exportParameterValueJson(value, pipe, param, &failure);
        if (!failure.isEmpty()) {
            setError(error, QStringLiteral("%1 [pipe=\"%2\", parameter=\"%3\"]").arg(failure, pipeTypeName(pipe), name));
            return false;
        }
        if (!json.isNull())
            out->insert(QStringLiteral("default"), json);
    }

    switch (valueKind(value)) {
    case ValueKind::Integer: {
        const IntegerValue integer = IntegerValue::fromVariant(value);
        out->insert(QStringLiteral("valueKind"), QStringLiteral("integer"));
        out->insert(QStringLiteral("jsonType"), QStringLiteral("integer"));
        out->insert(QStringLiteral("minimum"), integer.minimum);
        out->insert(QStringLiteral("maximum"), integer.maximum);
        return true;
    }
    case ValueKind::Real: {
        const RealValue real = RealValue::fromVariant(value);
        out->insert(QStringLiteral("valueKind"), QStringLiteral("number"));
        out->insert(QStringLiteral("jsonType"), QStringLiteral("number"));
        out->insert(QStringLiteral("minimum"), real.minimum);
        out->insert(QStringLiteral("maximum"), real.maximum);
        out->insert(QStringLiteral("decimals"), real.decimals);
        out->insert(QStringLiteral("step"), real.step);
        return true;
    }
    // Port choices are the 16 port names for ports 0 to 15, with value and label the same text;
    // the direction is output only for an output pipe.
    case ValueKind::Port: {
        QJsonArray options;
        for (port_t port = 0; port < 16; ++port)
            options.append(QJsonObject{{QStringLiteral("value"), portName(port)}, {QStringLiteral("label"), portName(port)}});
        out->insert(QStringLiteral("valueKind"), QStringLiteral("port"));
        out->insert(QStringLiteral("jsonType"), QStringLiteral("string"));
        out->insert(QStringLiteral("portDirection"), pipe_get_type(&pipe) == PIPE_TYPE_OUTPUT ? QStringLiteral("output")
                                                                                           : QStringLiteral("input"));
        out->insert(QStringLiteral("options"), options);
        return true;
    }
    case ValueKind::Bool: {
        const BoolValue flag = BoolValue::fromVariant(value);
        out->insert(QStringLiteral("valueKind"), QStringLiteral("boolean"));
        out->insert(QStringLiteral("jsonType"), QStringLiteral("boolean"));
        out->insert(QStringLiteral("trueLabel"), QString::fromLatin1(flag.trueText));
        out->insert(QStringLiteral("falseLabel"), QString::fromLatin1(flag.falseText));
        return true;
    }
    // A button has no value to export, so it carries no jsonType and is marked not exportable.
    case ValueKind::Button:
        out->insert(QStringLiteral("valueKind"), QStringLiteral("button"));
        out->insert(QStringLiteral("jsonExportable"), false);
        out->insert(QStringLiteral("caption"), QString::fromLatin1(ButtonValue::fromVariant(value).caption));
        return true;
    case ValueKind::Combo: {
        const ComboValue combo = ComboValue::fromVariant(value);
        // The combo checks itself, told whether it is exported; its error names the parameter by
        // key, where the other messages use the display name.
        const QString invalid = combo.validate(exported);
        if (!invalid.isEmpty()) {
            setError(error, QStringLiteral("%1 [pipe=%2, parameter=%3]").arg(invalid, pipeTypeName(pipe), param->key(pipe)));
            return false;
        }
        describeCombo(combo, out);
        return true;
    }
    case ValueKind::OptionalNote:
        describeNote(OptionalNoteValue::fromVariant(value), "optional_note", out);
        return true;
    case ValueKind::Note:
        describeNote(NoteValue::fromVariant(value), "note", out);
        return true;
    case ValueKind::Range: {
        const RangeValue range = RangeValue::fromVariant(value);
        out->insert(QStringLiteral("valueKind"), QStringLiteral("range"));
        out->insert(QStringLiteral("jsonType"), QStringLiteral("array"));
        out->insert(QStringLiteral("minimum"), int(range.minimum));
        out->insert(QStringLiteral("maximum"), int(range.maximum));
        out->insert(QStringLiteral("maxValues"), range.maxValues);
        out->insert(QStringLiteral("allowNotes"), range.allowNotes);
        return true;
    }
    // Every known kind returns inside the switch; Unknown leaves it for the shared error below.
    case ValueKind::Unknown:
        break;
    }
    setError(error, QStringLiteral("Unsupported metadata type for parameter \"%1\": %2").arg(name, valueKindName(value)));
    return false;
}

// out may be null: the entries are then built in a local array and discarded, leaving only the
// returned result.
bool exportPipeParameterMetadata(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live,
                                 IPipeNameProvider *names, const pipe_t &record, QJsonArray *out, QString *error,
                                 const EditorPipeRegistry *registry)
{
    QJsonArray local;
    QJsonArray &result = out ? *out : local;
    result = QJsonArray();

    IModelPipe::Mappings infos;
    // Mapping infos are fetched only for a pipe in a document; a pipeId of 0 or no document gives
    // the editor pipe empty mappings.
    if (document && pipeId != 0)
        infos = document->mappings().paramInfos(pipeId);
    HeadlessPipeModel model(pipeId, document, live, names, registry);
    const std::shared_ptr<IModelPipe> editorPipe = model.editorPipe(record, infos);
    if (!editorPipe) {
        setError(error, QStringLiteral("Failed to inspect pipe parameters for metadata export."));
        return false;
    }

    // The described parameters, what they depend on, and their names and keys by paramIndex.
    std::vector<Taken> taken;
    QSet<int32_t> layoutChanging;
    QHash<int32_t, QString> namesByIndex;
    QHash<int32_t, QString> keysByIndex;
    for (const IParam *param : editorPipe->params()) {
        if (!param)
            continue;
        const int32_t index = param->paramIndex();
        // Unavailable parameters are skipped, except the natural options of a Degree to Note pipe.
        if (!param->isAvailable(record) && !isNaturalOption(record, index))
            continue;
        Taken t{param, editorPipe->dependencies(record, index), param->name(record), param->key(record),
                param->value(record)};
        // layoutChanging must be complete before any entry asks whether its prerequisites switch
        // the layout, which is why entries are built in a second pass.
        if (t.dependencies.invalidatesLayout)
            layoutChanging.insert(index);
        // The third pass addresses prerequisites by key, so one empty key fails the whole export.
        if (t.key.isEmpty()) {
            setError(error, QStringLiteral("Missing machine parameter key [pipe=%1, paramIndex=%2]")
                                .arg(pipeTypeName(record), QString::number(index)));
            return false;
        }
        namesByIndex.insert(index, t.name);
        keysByIndex.insert(index, t.key);
        taken.push_back(std::move(t));
    }

    std::vector<QJsonObject> entries;
    entries.reserve(taken.size());
    for (const Taken &t : taken) {
        const int32_t index = t.param->paramIndex();
        // True when any prerequisite is a layout-changing parameter taken in the first pass; a
        // prerequisite that was skipped is not in the set.
        const bool dependsOnLayout = std::any_of(t.dependencies.prerequisites.begin(), t.dependencies.prerequisites.end(),
                                                 [&](int32_t p) { return layoutChanging.contains(p); });
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), t.name);
        entry.insert(QStringLiteral("key"), t.key);
        entry.insert(QStringLiteral("paramIndex"), index);
        entry.insert(QStringLiteral("mappable"), t.param->isMappable());
        entry.insert(QStringLiteral("liveOnly"), t.param->isLiveOnly());
        if (t.param->flags() & BaseParam::NotExported)
            entry.insert(QStringLiteral("jsonExportable"), false);
        if (isNaturalOption(record, index))
            entry.insert(QStringLiteral("availableWhen"), degreeToNoteNaturalCondition());
        entry.insert(QStringLiteral("dependencies"),
                     QJsonObject{{QStringLiteral("invalidatesLayout"), t.dependencies.invalidatesLayout},
                                 {QStringLiteral("prerequisiteIndexes"), intArray(t.dependencies.prerequisites)}});

        QVariant value = t.value;
        // A parameter with no value is dropped when it depends on a layout switch. Otherwise only
        // a button, whose displayValue carries the caption, may stand without a value; any other
        // kind fails with the missing-value message.
        if (!value.isValid()) {
            if (dependsOnLayout)
                continue; // its value follows a switch the record does not use now
            value = t.param->displayValue(record);
            if (valueKind(value) != ValueKind::Button) {
                setError(error, missingValue(record, t.name));
                return false;
            }
        }
        QJsonObject described;
        if (!describeParameterValue(value, record, t.param, &described, error))
            return false;
        // A live-only parameter is described without "default".
        if (t.param->isLiveOnly())
            described.remove(QStringLiteral("default"));
        // The value description is merged after the common members, so a key present in both, such
        // as jsonExportable, takes the described value.
        for (auto it = described.begin(); it != described.end(); ++it)
            entry.insert(it.key(), it.value());
        entries.push_back(entry);
    }

    // Names and keys come from the first-pass maps, so a prerequisite whose own entry was dropped
    // in the second pass still resolves; an index that was never taken fails the export.
    for (QJsonObject &entry : entries) {
        QJsonObject dependencies = entry.value(QStringLiteral("dependencies")).toObject();
        QJsonArray prerequisiteNames;
        QJsonArray prerequisiteKeys;
        for (const QJsonValue item : dependencies.value(QStringLiteral("prerequisiteIndexes")).toArray()) {
            // Indexes are read back from the entry's own prerequisiteIndexes, which stay in the
            // output next to the names and keys.
            const int32_t index = item.toInt();
            if (namesByIndex.contains(index))
                prerequisiteNames.append(namesByIndex.value(index));
            if (!keysByIndex.contains(index)) {
                setError(error, QStringLiteral("Unresolved metadata dependency for pipe \"%1\", parameter \"%2\": index %3.")
                                    .arg(pipeTypeName(record), entry.value(QStringLiteral("key")).toString(),
                                         QString::number(index)));
                return false;
            }
            prerequisiteKeys.append(keysByIndex.value(index));
        }
        dependencies.insert(QStringLiteral("prerequisites"), prerequisiteNames);
        dependencies.insert(QStringLiteral("prerequisiteKeys"), prerequisiteKeys);
        entry.insert(QStringLiteral("dependencies"), dependencies);
        result.append(entry);
    }
    return true;
}
