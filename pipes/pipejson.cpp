#include "pipes/pipejson.h"

#include "pipecore/midipipes.h"
#include "pipecore/midipipeseditor.h"
#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "pipes/baseparam.h"
#include "pipes/headlesspipemodel.h"
#include "pipes/imodelpipe.h"
#include "pipes/jsontextwriter.h"
#include "pipes/ipipedocument.h"
#include "pipes/mappinghelpers.h"
#include "pipes/pipejsonexact.h"
#include "pipes/pipetypenames.h"
#include "pipes/rangevaluevalidator.h"
#include "pipes/valuetypes.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString quoted(const char *pattern)
{
    return QString::fromLatin1(pattern);
}

// A JSON number as a whole number into *number; false for a number with a fractional part, which
// the caller refuses (it never stands for 0). A whole number keeps its size, so that a value far
// outside a parameter's bounds meets the range check.
bool wholeNumber(const QJsonValue &json, double *number)
{
    const double d = json.toDouble();
    if (d != std::trunc(d))
        return false;
    *number = d;
    return true;
}

// A whole number as the messages print it.
QString wholeText(double value)
{
    if (std::fabs(value) < 9007199254740992.0) // 2^53: every whole double below it is exact
        return QString::number(qint64(value));
    return QString::number(value, 'g', 17);
}

bool inBounds(double value, double minimum, double maximum)
{
    return value >= minimum && value <= maximum;
}

QString outOfRange(const QString &name, const QString &low, const QString &high)
{
    return quoted("Parameter \"%1\" is out of range [%2, %3].").arg(name, low, high);
}

QJsonValue rangeEntriesJson(const std::vector<RangeValue::Entry> &entries)
{
    QJsonArray array;
    for (const RangeValue::Entry &entry : entries) {
        if (entry.first == entry.second)
            array.append(int(entry.first));
        else
            array.append(QJsonArray{int(entry.first), int(entry.second)});
    }
    return array;
}

// A parameter's name as the messages give it, asked of the parameter only when a message is
// written: an import that succeeds needs none.
struct ParamName
{
    const IParam *param;
    const pipe_t &pipe;

    QString text() const { return param->name(pipe); }
};

bool importRange(const QJsonValue &json, const RangeValue &current, const ParamName &name, QVariant *result,
                 QString *error)
{
    if (!json.isArray()) {
        setError(error, quoted("Parameter \"%1\" expects an array of integers and [low, high] pairs.").arg(name.text()));
        return false;
    }
    const double minimum = current.minimum;
    const double maximum = current.maximum;
    std::vector<RangeValue::Entry> entries;
    // Counted over every item; entries stop growing past the storage limit, which fails anyway.
    int64_t packed = 0;
    for (const QJsonValue item : json.toArray()) {
        double low = 0;
        double high = 0;
        if (item.isDouble()) {
            if (!wholeNumber(item, &low)) {
                setError(error, quoted("Parameter \"%1\" expects range items as integers or [low, high] pairs.")
                                    .arg(name.text()));
                return false;
            }
            high = low;
            if (!inBounds(low, minimum, maximum)) {
                setError(error, quoted("Parameter \"%1\" has a range item outside [%2, %3].")
                                    .arg(name.text(), wholeText(minimum), wholeText(maximum)));
                return false;
            }
            packed += 1;
        } else if (item.isArray()) {
            const QJsonArray pair = item.toArray();
            if (pair.size() != 2 || !pair.at(0).isDouble() || !pair.at(1).isDouble()) {
                setError(error, quoted("Parameter \"%1\" expects each range pair as [low, high].").arg(name.text()));
                return false;
            }
            if (!wholeNumber(pair.at(0), &low) || !wholeNumber(pair.at(1), &high)) {
                setError(error, quoted("Parameter \"%1\" expects range items as integers or [low, high] pairs.")
                                    .arg(name.text()));
                return false;
            }
            if (high < low || low < minimum || high > maximum) {
                setError(error, quoted("Parameter \"%1\" has an invalid range [%2, %3].")
                                    .arg(name.text(), wholeText(low), wholeText(high)));
                return false;
            }
            packed += low == high ? 1 : 2;
        } else {
            setError(error, quoted("Parameter \"%1\" expects range items as integers or [low, high] pairs.").arg(name.text()));
            return false;
        }
        if (packed <= current.maxValues)
            entries.emplace_back(uint8_t(low), uint8_t(high));
    }
    if (packed > current.maxValues || rangeCapacity(entries) > current.maxValues) {
        setError(error, quoted("Parameter \"%1\" exceeds the packed range storage limit of %2 bytes.")
                            .arg(name.text(), QString::number(current.maxValues)));
        return false;
    }
    *result = QVariant::fromValue(
        RangeValue(current.maxValues, current.minimum, current.maximum, current.allowNotes, std::move(entries)));
    return true;
}

bool importNote(const QJsonValue &json, const NoteValue &current, bool optional, const ParamName &name,
                QVariant *result, QString *error)
{
    double value = 0;
    if (!json.isDouble() || !wholeNumber(json, &value)) {
        setError(error, quoted("Parameter \"%1\" expects a note integer.").arg(name.text()));
        return false;
    }
    const bool off = optional && value == -1;
    if (!off && !inBounds(value, current.minimum, current.maximum)) {
        setError(error, outOfRange(name.text(), QString::number(current.minimum), QString::number(current.maximum)));
        return false;
    }
    if (optional) {
        *result = QVariant::fromValue(OptionalNoteValue(int32_t(value), current.minimum, current.maximum,
                                                        current.noteKind, current.displayStyle, current.displayShift));
    } else {
        *result = QVariant::fromValue(NoteValue(int32_t(value), current.minimum, current.maximum, current.noteKind,
                                                current.displayStyle, current.displayShift));
    }
    return true;
}

// The parameters of an editor pipe that are not null.
std::vector<IParam *> listedParams(const IModelPipe &editorPipe)
{
    std::vector<IParam *> params = editorPipe.params();
    params.erase(std::remove(params.begin(), params.end(), nullptr), params.end());
    return params;
}

QJsonObject mappingJson(const MidiMappings::param_info_t &info, const QString &key)
{
    // Every mapping object has the same members. Setting them in a copy that has them all costs
    // Qt a third less than inserting them one by one, which a full preset does 511 times.
    static const QJsonObject members{{QStringLiteral("slot"), 0},
                                     {QStringLiteral("parameter"), QString()},
                                     {QStringLiteral("port"), QString()},
                                     {QStringLiteral("channel"), 0},
                                     {QStringLiteral("range"), QJsonArray()},
                                     {QStringLiteral("mode"), QString()},
                                     {QStringLiteral("source"), QString()},
                                     {QStringLiteral("skipPipelineProcessing"), false}};
    const mapping_t *m = &info.mapping;
    QJsonObject object = members;
    object[QLatin1String("slot")] = int(info.key);
    object[QLatin1String("parameter")] = key;
    object[QLatin1String("port")] = portName(mapping_get_port(m));
    object[QLatin1String("channel")] = int(mapping_get_channel(m)) + 1;
    object[QLatin1String("range")] = QJsonArray{int(mapping_get_range_low(m)), int(mapping_get_range_high(m))};
    object[QLatin1String("mode")] = mappingModeName(mapping_get_value_mode(m));
    object[QLatin1String("source")] = mappingSourceName(mapping_get_trigger(m));
    object[QLatin1String("skipPipelineProcessing")] = mapping_get_skip(m);
    return object;
}

// The same object as mappingJson, as text: its members in Qt's order.
void writeMapping(JsonTextWriter &out, const MidiMappings::param_info_t &info, const QString &key)
{
    const mapping_t *m = &info.mapping;
    out.beginObject();
    out.name("channel");
    out.value(int(mapping_get_channel(m)) + 1);
    out.name("mode");
    out.value(mappingModeName(mapping_get_value_mode(m)));
    out.name("parameter");
    out.value(key);
    out.name("port");
    out.value(portName(mapping_get_port(m)));
    out.name("range");
    out.beginArray();
    out.value(int(mapping_get_range_low(m)));
    out.value(int(mapping_get_range_high(m)));
    out.endArray();
    out.name("skipPipelineProcessing");
    out.value(mapping_get_skip(m));
    out.name("slot");
    out.value(int(info.key));
    out.name("source");
    out.value(mappingSourceName(mapping_get_trigger(m)));
    out.endObject();
}

// The mappings of the pipe, by record index, each to `sink` with its target's machine key; false
// with the error text when a mapping's target has no unique machine key.
bool exportMappings(const IModelPipe &editorPipe, const pipe_t &record, const IModelPipe::Mappings &infos,
                    const std::function<void(const MidiMappings::param_info_t &, const QString &)> &sink,
                    QString *error)
{
    if (infos.empty())
        return true;
    std::vector<MidiMappings::param_info_t> sorted = infos;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto &a, const auto &b) { return a.index < b.index; });
    // The mappable parameters' indexes and keys, asked once for all the mappings.
    std::vector<std::pair<int32_t, QString>> mappable;
    for (const IParam *param : listedParams(editorPipe)) {
        if (param->isMappable())
            mappable.emplace_back(param->paramIndex(), param->key(record));
    }
    for (const MidiMappings::param_info_t &info : sorted) {
        const int32_t target = mapping_get_param(&info.mapping);
        QString key;
        bool found = false;
        for (const auto &[paramIndex, paramKey] : mappable) {
            if (paramIndex == target) {
                key = paramKey;
                found = true;
            }
        }
        int carriers = 0;
        if (found && !key.isEmpty()) {
            for (const auto &entry : mappable) {
                if (entry.second == key)
                    ++carriers;
            }
        }
        if (!found || key.isEmpty() || carriers != 1) {
            setError(error, quoted("Missing or ambiguous mapping machine key '%1' [pipe=%2, paramIndex=%3]")
                                .arg(key, pipeTypeName(record), QString::number(target)));
            return false;
        }
        sink(info, key);
    }
    return true;
}

// What the export of one pipe hands on: each exported parameter in list order (the sink writes it,
// with a warning when it writes a value nearest to the stored one, or fails with the text), and
// each mapping with its key.
struct PipeJsonSinks
{
    std::function<bool(const QString &key, const QVariant &value, const pipe_t &record, const IParam *param,
                       QString *failure, QString *warning)>
        parameter;
    std::function<void(const MidiMappings::param_info_t &info, const QString &key)> mapping; // empty: none
    // Drops what was written; `inMappings` when the mappings had begun.
    std::function<void(bool inMappings)> discard;
};

// The parameters of `record` to the sinks, in list order. A value written as a stand-in adds its
// warning to *standIns when given; without, the walk stops there with *inexact set (the caller
// writes the record again as its nearest one).
bool writeParameters(const IModelPipe &editorPipe, const pipe_t &record, const PipeJsonSinks &sinks, QString *error,
                     std::vector<KeyedWarning> *standIns, bool *inexact)
{
    std::vector<QString> written; // a pipe has a few dozen parameters at most
    for (const IParam *param : listedParams(editorPipe)) {
        if (param->isLiveOnly() || !param->isAvailable(record) || (param->flags() & BaseParam::NotExported))
            continue;
        const QVariant value = param->value(record);
        if (!value.isValid() || valueKind(value) == ValueKind::Button)
            continue;
        const QString key = param->key(record);
        if (key.isEmpty() || std::find(written.begin(), written.end(), key) != written.end()) {
            setError(error, quoted("Missing or duplicate machine parameter key '%1' [pipe=%2, paramIndex=%3]")
                                .arg(key, pipeTypeName(record), QString::number(param->paramIndex())));
            sinks.discard(false);
            return false;
        }
        QString failure;
        QString warning;
        if (!sinks.parameter(key, value, record, param, &failure, &warning)) {
            setError(error, failure);
            sinks.discard(false);
            return false;
        }
        if (!warning.isEmpty()) {
            if (!standIns) {
                *inexact = true;
                return true;
            }
            standIns->push_back({key, warning});
        }
        written.push_back(key);
    }
    return true;
}

// The export walk behind exportPipeJson and exportPipeJsonText; warnings are appended to *warnings
// when given. `knownInfos`, when given, are the document's mappings of the pipe as paramInfos
// gives them.
//
// A record whose values the form holds is written as it is. Otherwise it is written as the record
// with the nearest values the form holds (nearestRecord), so that what is written goes together
// (another value may read otherwise next to a choice's stand-in), with one warning for each value
// that does not come back.
bool walkPipeJson(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                  const pipe_t &record, const PipeJsonSinks &sinks, MappableKeys *keys, QString *error,
                  QStringList *warnings, const EditorPipeRegistry *registry,
                  const IModelPipe::Mappings *knownInfos = nullptr)
{
    IModelPipe::Mappings infos;
    if (document && pipeId != 0)
        infos = knownInfos ? *knownInfos : document->mappings().paramInfos(pipeId);
    HeadlessPipeModel model(pipeId, document, live, names, registry);
    const std::shared_ptr<IModelPipe> editorPipe = model.editorPipe(record, infos);
    if (!editorPipe) {
        setError(error, quoted("Failed to inspect pipe parameters for JSON export."));
        return false;
    }
    bool inexact = false;
    if (!writeParameters(*editorPipe, record, sinks, error, nullptr, &inexact))
        return false;

    pipe_t written = record;
    std::shared_ptr<IModelPipe> writtenPipe = editorPipe;
    if (inexact) {
        sinks.discard(false);
        QStringList changed;
        const uint16_t slotCount = document && document->pipes().count() != 0 ? document->pipes().count() : 256;
        written = nearestRecord(model, record, infos, slotCount, &changed);
        writtenPipe = model.editorPipe(written, infos);
        std::vector<KeyedWarning> standIns;
        if (!writtenPipe || !writeParameters(*writtenPipe, written, sinks, error, &standIns, nullptr))
            return false;
        if (warnings)
            nearestWarnings(*editorPipe, record, *writtenPipe, written, changed, standIns, warnings);
    }

    if (keys)
        *keys = mappableKeys(*writtenPipe, written);

    if (sinks.mapping && document && pipeId != 0 &&
        !exportMappings(*writtenPipe, written, infos, sinks.mapping, error)) {
        sinks.discard(true);
        return false;
    }
    return true;
}

// The exported number of a real parameter: its value rounded to its decimals.
double exportedReal(const QVariant &value)
{
    const RealValue real = RealValue::fromVariant(value);
    return roundedReal(real.value, real.decimals);
}

// The exported token of a combo parameter; false with the error text when the combo's options are
// broken. A stored value that is none of the options is written as its stand-in option, with
// *warning (when given) saying so.
bool exportedComboToken(const QVariant &value, const pipe_t &pipe, const IParam *param, QString *token, QString *error,
                        QString *warning)
{
    const ComboValue combo = ComboValue::fromVariant(value);
    const int32_t standIn = standInOption(combo);
    if (standIn >= 0) {
        *token = combo.tokens.at(standIn);
        setError(warning, nearestValueWarning(param, pipe, value, *token));
        return true;
    }
    const QString invalid = combo.validate(true);
    if (!invalid.isEmpty()) {
        setError(error, quoted("%1 [pipe=%2, parameter=%3]").arg(invalid, pipeTypeName(pipe), param->key(pipe)));
        return false;
    }
    *token = combo.tokens.at(combo.selected);
    return true;
}

void setUnsupportedValueError(QString *error, const QVariant &value, const pipe_t &pipe, const IParam *param)
{
    setError(error, quoted("Unsupported JSON export type for parameter \"%1\": %2")
                        .arg(param->name(pipe), valueKindName(value)));
}

} // namespace

int32_t portFromName(const QString &name)
{
    for (port_t port = 0; port < 16; ++port) {
        if (name == portName(port))
            return port;
    }
    return -1;
}

MappableKeys mappableKeys(const IModelPipe &editorPipe, const pipe_t &record)
{
    const uint8_t type = pipe_get_type(&record);
    const bool reshaping = type >= PIPE_TYPE_CC && type <= PIPE_TYPE_NOTE_TO_DEGREE;
    MappableKeys keys;
    for (const IParam *param : listedParams(editorPipe)) {
        if (param->isMappable() && (reshaping || param->isAvailable(record)))
            keys.insert(param->key(record), param->paramIndex());
    }
    return keys;
}

QJsonValue exportParameterValueJson(const QVariant &value, const pipe_t &pipe, const IParam *param, QString *error,
                                    QString *warning)
{
    switch (valueKind(value)) {
    case ValueKind::Integer:
        return IntegerValue::fromVariant(value).value;
    case ValueKind::Real:
        return exportedReal(value);
    case ValueKind::Port:
        return portName(PortValue::fromVariant(value).port);
    case ValueKind::Bool:
        return BoolValue::fromVariant(value).value;
    case ValueKind::Button:
        return QJsonValue();
    case ValueKind::Combo: {
        QString token;
        if (!exportedComboToken(value, pipe, param, &token, error, warning))
            return QJsonValue();
        return token;
    }
    case ValueKind::OptionalNote:
        return OptionalNoteValue::fromVariant(value).value;
    case ValueKind::Note:
        return NoteValue::fromVariant(value).value;
    case ValueKind::Range: {
        std::vector<RangeValue::Entry> held;
        if (!heldRangeEntries(RangeValue::fromVariant(value), &held))
            return rangeEntriesJson(RangeValue::fromVariant(value).entries);
        const QJsonValue json = rangeEntriesJson(held);
        setError(warning, nearestValueWarning(param, pipe, value, json));
        return json;
    }
    case ValueKind::Unknown:
        break;
    }
    setUnsupportedValueError(error, value, pipe, param);
    return QJsonValue();
}

bool writeParameterValueJson(JsonTextWriter &out, const QVariant &value, const pipe_t &pipe, const IParam *param,
                             QString *error, QString *warning)
{
    switch (valueKind(value)) {
    case ValueKind::Integer:
        out.value(IntegerValue::fromVariant(value).value);
        return true;
    case ValueKind::Real:
        out.value(exportedReal(value));
        return true;
    case ValueKind::Port:
        out.value(portName(PortValue::fromVariant(value).port));
        return true;
    case ValueKind::Bool:
        out.value(BoolValue::fromVariant(value).value);
        return true;
    case ValueKind::Button:
        out.nullValue();
        return true;
    case ValueKind::Combo: {
        QString token;
        if (!exportedComboToken(value, pipe, param, &token, error, warning))
            return false;
        out.value(token);
        return true;
    }
    case ValueKind::OptionalNote:
        out.value(OptionalNoteValue::fromVariant(value).value);
        return true;
    case ValueKind::Note:
        out.value(NoteValue::fromVariant(value).value);
        return true;
    case ValueKind::Range: {
        std::vector<RangeValue::Entry> held;
        if (heldRangeEntries(RangeValue::fromVariant(value), &held))
            setError(warning, nearestValueWarning(param, pipe, value, rangeEntriesJson(held)));
        else
            held = RangeValue::fromVariant(value).entries;
        out.beginArray();
        for (const RangeValue::Entry &entry : held) {
            if (entry.first == entry.second) {
                out.value(int(entry.first));
            } else {
                out.beginArray();
                out.value(int(entry.first));
                out.value(int(entry.second));
                out.endArray();
            }
        }
        out.endArray();
        return true;
    }
    case ValueKind::Unknown:
        break;
    }
    setUnsupportedValueError(error, value, pipe, param);
    return false;
}

bool importParameterValueJson(const QJsonValue &json, const QVariant &current, const pipe_t &pipe, const IParam *param,
                              QVariant *result, QString *error)
{
    const ParamName name{param, pipe};
    switch (valueKind(current)) {
    case ValueKind::Integer: {
        const IntegerValue value = IntegerValue::fromVariant(current);
        double number = 0;
        if (!json.isDouble() || !wholeNumber(json, &number)) {
            setError(error, quoted("Parameter \"%1\" expects an integer.").arg(name.text()));
            return false;
        }
        if (!inBounds(number, value.minimum, value.maximum)) {
            setError(error, outOfRange(name.text(), QString::number(value.minimum), QString::number(value.maximum)));
            return false;
        }
        *result = QVariant::fromValue(IntegerValue(int32_t(number), value.minimum, value.maximum));
        return true;
    }
    case ValueKind::Real: {
        const RealValue value = RealValue::fromVariant(current);
        if (!json.isDouble()) {
            setError(error, quoted("Parameter \"%1\" expects a number.").arg(name.text()));
            return false;
        }
        double number = json.toDouble();
        // A bound as the export writes it (rounded to the decimals: a Micro Scale's lowest base
        // frequency, the single-precision 0.1, is written as 0.1) stands for the bound.
        if (number < value.minimum && number == roundedReal(value.minimum, value.decimals))
            number = value.minimum;
        if (number > value.maximum && number == roundedReal(value.maximum, value.decimals))
            number = value.maximum;
        if (!inBounds(number, value.minimum, value.maximum)) {
            setError(error, outOfRange(name.text(), QString::number(value.minimum, 'g', 6),
                                       QString::number(value.maximum, 'g', 6)));
            return false;
        }
        *result = QVariant::fromValue(RealValue(number, value.minimum, value.maximum, value.step, value.decimals));
        return true;
    }
    case ValueKind::Port: {
        if (!json.isString()) {
            setError(error, quoted("Parameter \"%1\" expects a port name.").arg(name.text()));
            return false;
        }
        const int32_t port = portFromName(json.toString());
        if (port < 0) {
            setError(error, quoted("Unknown port name \"%1\" for parameter \"%2\".").arg(json.toString(), name.text()));
            return false;
        }
        *result = QVariant::fromValue(PortValue(port_t(port)));
        return true;
    }
    case ValueKind::Bool:
        if (!json.isBool()) {
            setError(error, quoted("Parameter \"%1\" expects true or false.").arg(name.text()));
            return false;
        }
        *result = json.toBool();
        return true;
    case ValueKind::Button:
        setError(error, quoted("Parameter \"%1\" is not importable.").arg(name.text()));
        return false;
    case ValueKind::Combo: {
        if (!json.isString()) {
            setError(error, quoted("Parameter \"%1\" expects one of its option values as a string.").arg(name.text()));
            return false;
        }
        ComboValue combo = ComboValue::fromVariant(current);
        const QString invalid = combo.validate(false);
        if (!invalid.isEmpty()) {
            setError(error, quoted("%1 [pipe=%2, parameter=%3]").arg(invalid, pipeTypeName(pipe), param->key(pipe)));
            return false;
        }
        const int index = combo.tokens.indexOf(json.toString());
        if (index < 0) {
            setError(error, quoted("Unknown option \"%1\" for parameter \"%2\".").arg(json.toString(), name.text()));
            return false;
        }
        combo.selected = index;
        *result = QVariant::fromValue(combo);
        return true;
    }
    case ValueKind::OptionalNote:
        return importNote(json, OptionalNoteValue::fromVariant(current), true, name, result, error);
    case ValueKind::Note:
        return importNote(json, NoteValue::fromVariant(current), false, name, result, error);
    case ValueKind::Range:
        return importRange(json, RangeValue::fromVariant(current), name, result, error);
    case ValueKind::Unknown:
        break;
    }
    setError(error, quoted("Unsupported JSON import type for parameter \"%1\": %2").arg(name.text(), valueKindName(current)));
    return false;
}

bool exportPipeJson(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                    const pipe_t &record, QJsonObject *parameters, QJsonArray *mappings, MappableKeys *keys,
                    QString *error, const EditorPipeRegistry *registry, QStringList *warnings)
{
    QJsonObject local;
    QJsonObject &out = parameters ? *parameters : local;
    out = QJsonObject();

    PipeJsonSinks sinks;
    sinks.parameter = [&](const QString &key, const QVariant &value, const pipe_t &written, const IParam *param,
                          QString *failure, QString *warning) {
        const QJsonValue json = exportParameterValueJson(value, written, param, failure, warning);
        if (!failure->isEmpty())
            return false;
        out.insert(key, json);
        return true;
    };
    bool mappingsCleared = false;
    if (mappings) {
        sinks.mapping = [&](const MidiMappings::param_info_t &info, const QString &key) {
            if (!mappingsCleared) {
                *mappings = QJsonArray();
                mappingsCleared = true;
            }
            mappings->append(mappingJson(info, key));
        };
    }
    sinks.discard = [&](bool inMappings) {
        out = QJsonObject();
        if (mappings && inMappings)
            *mappings = QJsonArray();
    };
    if (!walkPipeJson(pipeId, document, live, names, record, sinks, keys, error, warnings, registry))
        return false;
    if (mappings && !mappingsCleared)
        *mappings = QJsonArray();
    return true;
}

bool exportPipeJsonText(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                        const pipe_t &record, std::string *parameters, std::string *mappings, QString *error,
                        const IModelPipe::Mappings *infos, QStringList *warnings)
{
    parameters->clear();
    mappings->clear();
    // Each value's text in list order into one buffer, then the members in Qt's order by name.
    struct Member
    {
        QString key;
        size_t from;
        size_t to;
    };
    std::vector<Member> members;
    JsonTextWriter values;
    JsonTextWriter mappingText;
    PipeJsonSinks sinks;
    sinks.parameter = [&](const QString &key, const QVariant &value, const pipe_t &written, const IParam *param,
                          QString *failure, QString *warning) {
        const size_t from = values.text().size();
        values.startFragment();
        if (!writeParameterValueJson(values, value, written, param, failure, warning))
            return false;
        members.push_back({key, from, values.text().size()});
        return true;
    };
    bool anyMapping = false;
    sinks.mapping = [&](const MidiMappings::param_info_t &info, const QString &key) {
        if (!anyMapping)
            mappingText.beginArray();
        anyMapping = true;
        writeMapping(mappingText, info, key);
    };
    sinks.discard = [&](bool) {
        members.clear();
        values.clear();
    };
    if (!walkPipeJson(pipeId, document, live, names, record, sinks, nullptr, error, warnings, nullptr, infos))
        return false;

    if (!members.empty()) {
        std::sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return a.key < b.key; });
        JsonTextWriter object;
        object.beginObject();
        for (const Member &member : members) {
            object.name(member.key);
            object.rawValue(values.text(), member.from, member.to);
        }
        object.endObject();
        *parameters = object.text();
    }
    if (anyMapping) {
        mappingText.endArray();
        *mappings = mappingText.text();
    }
    return true;
}

bool importPipeJson(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names,
                    const pipe_t &record, const QJsonObject &parameters, pipe_t *result, MappableKeys *keys,
                    QString *error, bool keepGeneratorAsSource, const EditorPipeRegistry *registry)
{
    if (!document) {
        setError(error, quoted("JSON pipe import requires an active pipeline model."));
        return false;
    }

    // The staging store: as many empty slots as the document's store, edited through a store
    // editor of its own, so the engine checks every write and the caller's record stays untouched.
    // Pipe ids are one byte: slots past 255 are never reached.
    const uint16_t slotCount = std::min<uint16_t>(document->pipes().count(), 256);
    if (slotCount == 0) {
        setError(error, quoted("Failed to initialize temporary pipe builder for JSON import."));
        return false;
    }
    StagedRecord staging(slotCount, record, keepGeneratorAsSource);
    if (!staging.isStaged()) {
        setError(error, quoted("Failed to stage pipe for JSON import."));
        return false;
    }
    pipe_t current = staging.record();

    HeadlessPipeModel model(pipeId, document, live, names, registry);
    // The editor pipe of the record as it is now. What an editor pipe lists follows from the record
    // alone, so a new one is made only when a write changed the record.
    std::shared_ptr<IModelPipe> shown;
    pipe_t shownRecord = {};
    auto editorPipeOf = [&](const pipe_t &record) {
        if (!shown || !(shownRecord == record)) {
            shown = model.editorPipe(record);
            shownRecord = record;
        }
        return shown;
    };
    // The members by their place in the object: the place of each name, whether it was applied,
    // and the imported value of each.
    const int memberCount = parameters.size();
    QHash<QString, int> places;
    places.reserve(memberCount);
    int place = 0;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        places.insert(it.key(), place++);
    std::vector<char> applied(size_t(memberCount), 0);
    std::vector<QVariant> wanted(static_cast<size_t>(memberCount));
    int pending = memberCount;
    // The place of the member named `key` that is not applied yet; -1 for none.
    auto pendingMember = [&](const QString &key) {
        const auto found = places.constFind(key);
        return found != places.constEnd() && !applied[size_t(found.value())] ? found.value() : -1;
    };
    bool written = false; // a write changed the record (and may have changed a value written before)

    while (pending > 0) {
        const std::shared_ptr<IModelPipe> editorPipe = editorPipeOf(current);
        if (!editorPipe) {
            setError(error, quoted("Failed to inspect pipe parameters for JSON import."));
            return false;
        }
        const std::vector<IParam *> params = listedParams(*editorPipe);
        // Each parameter's key for the record as the pass starts, asked once: the loop below asks
        // again only after a write changed the record.
        const pipe_t passRecord = current;
        std::vector<QString> passKeys(params.size());
        std::vector<int> passMembers(params.size(), -1); // the member each key names as the pass starts
        std::vector<int32_t> pendingIndexes; // a pipe has a few dozen parameters at most
        for (size_t i = 0; i < params.size(); ++i) {
            if (params[i]->isLiveOnly())
                continue;
            passKeys[i] = params[i]->key(current);
            passMembers[i] = pendingMember(passKeys[i]);
            if (passMembers[i] >= 0)
                pendingIndexes.push_back(params[i]->paramIndex());
        }
        auto isPending = [&](int32_t index) {
            return std::find(pendingIndexes.begin(), pendingIndexes.end(), index) != pendingIndexes.end();
        };

        bool progress = false;
        for (size_t i = 0; i < params.size(); ++i) {
            const IParam *param = params[i];
            if (param->isLiveOnly())
                continue;
            // The key first: most parameters are not named, and their values need not be read. The
            // member it names as the pass started, while the record is unchanged.
            const int member = current == passRecord
                                   ? (passMembers[i] >= 0 && !applied[size_t(passMembers[i])] ? passMembers[i] : -1)
                                   : pendingMember(param->key(current));
            if (member < 0 || !param->isAvailable(current))
                continue;
            const QVariant value = param->value(current);
            if (valueKind(value) == ValueKind::Button)
                continue;
            const PipeParamDependencies dependencies = editorPipe->dependencies(current, param->paramIndex());
            const bool waits =
                std::any_of(dependencies.prerequisites.begin(), dependencies.prerequisites.end(), isPending);
            if (waits)
                continue;

            QVariant imported;
            const QJsonValue json = *(parameters.constBegin() + member);
            if (!importParameterValueJson(json, value, current, param, &imported, error))
                return false;
            applied[size_t(member)] = 1;
            --pending;
            wanted[size_t(member)] = imported;
            progress = true;
            // A value the record already reads as keeps the bytes behind it: a percentage over a
            // byte reads the same for several bytes and would write back only one of them.
            if (readsAs(value, imported))
                continue;
            const pipe_t before = current;
            const ParamEdit edit = param->setValue(current, imported);
            staging.apply(edit);
            current = staging.record();
            readBack(staging, param, edit, imported, &current);
            written = written || !(current == before);
            // The parameter list may have changed: the next pass asks a fresh editor pipe.
            const bool firstWrites = !edit.changes.empty() && edit.changes.front().paramIndex != -1;
            if (edit.relayout || (dependencies.invalidatesLayout && firstWrites))
                break;
        }

        if (!progress) {
            QStringList unknown;
            for (int unapplied = 0; unapplied < memberCount; ++unapplied) {
                if (!applied[size_t(unapplied)])
                    unknown.append((parameters.constBegin() + unapplied).key());
            }
            std::sort(unknown.begin(), unknown.end());
            setError(error, quoted("Unknown or unavailable pipe parameters: %1").arg(unknown.join(QStringLiteral(", "))));
            return false;
        }
    }

    if (written) {
        QHash<QString, QVariant> byName;
        for (auto it = places.constBegin(); it != places.constEnd(); ++it)
            byName.insert(it.key(), wanted[size_t(it.value())]);
        settle(staging, editorPipeOf, parameters, &byName, &current);
    }

    if (keys) {
        const std::shared_ptr<IModelPipe> editorPipe = editorPipeOf(current);
        if (!editorPipe) {
            setError(error, quoted("Failed to inspect imported pipe parameters."));
            return false;
        }
        *keys = mappableKeys(*editorPipe, current);
    }
    *result = current;
    return true;
}
