#include "pipes/pipejsonexact.h"

#include "pipecore/pipetypetable.h"
#include "pipecore/records_basic.h"
#include "pipes/baseparam.h"
#include "pipes/headlesspipemodel.h"
#include "pipes/iparam.h"
#include "pipes/pipejson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Turns a Latin-1 pattern into a QString, ready for the .arg calls that fill in the warning texts.
QString quoted(const char *pattern)
{
    return QString::fromLatin1(pattern);
}

// The parameters of an editor pipe that are not null.
std::vector<IParam *> listedParams(const IModelPipe &editorPipe)
{
    std::vector<IParam *> params = editorPipe.params();
    // The editor's list may hold null entries; removing them lets every caller dereference each
    // parameter.
    params.erase(std::remove(params.begin(), params.end(), nullptr), params.end());
    return params;
}

bool isExported(const IParam *param, const pipe_t &record)
{
    // The same test decides what the export writes and what nearestWarnings compares on both
    // records.
    return !param->isLiveOnly() && param->isAvailable(record) && !(param->flags() & BaseParam::NotExported);
}

// The exact JSON form of a parameter's value into *json; false when the form holds the value only
// as a stand-in (or not at all).
bool exactJson(const QVariant &value, const pipe_t &record, const IParam *param, QJsonValue *json)
{
    // Any failure, or a warning (the value was written as a nearest one), counts as not exact;
    // *json still gets whatever the export returned.
    QString failure;
    QString warning;
    *json = exportParameterValueJson(value, record, param, &failure, &warning);
    return failure.isEmpty() && warning.isEmpty();
}

// A JSON value as compact text (a string with its quotes).
QString jsonText(const QJsonValue &value)
{
    // QJsonDocument serialises only arrays and objects, so the value is wrapped in a one-element
    // array and the brackets are stripped: "abc" becomes ["abc"], and then "abc" with its quotes.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// What the parameter shows for the record, as the warnings quote it: its display text, else for a
// choice the option it stands at, else the value's JSON form.
QString shownText(const IParam *param, const pipe_t &pipe, const QVariant &value)
{
    const QVariant shown = param->displayValue(pipe);
    QString text;
    if (shown.userType() == QMetaType::QString)
        text = shown.toString();
    else if (valueKind(shown) == ValueKind::Combo)
        text = ComboValue::fromVariant(shown).selectedLabel();
    // An empty display text falls through to the choice's option number, then to the JSON form; an
    // export failure there yields the text of a null value.
    if (!text.isEmpty())
        return text;
    if (valueKind(value) == ValueKind::Combo) {
        const int32_t selected = ComboValue::fromVariant(value).selected;
        return selected >= 0 ? quoted("option %1").arg(selected) : quoted("no option");
    }
    QString failure;
    return jsonText(exportParameterValueJson(value, pipe, param, &failure));
}

} // namespace

StagedRecord::StagedRecord(uint16_t slotCount, const pipe_t &record, bool keepGeneratorAsSource)
    : m_store(m_records.data(), std::min<uint16_t>(slotCount, 256), nullptr, nullptr), m_editor(&m_store)
{
    // The static's initialiser fills the pipe type table once, on the first StagedRecord built.
    static const bool tableFilled = (initPipeTypeTable(), true);
    (void)tableFilled;
    // A source that may stay a source becomes the root of its own row (parent 0). Anything else
    // gets an Input as its parent.
    if (record.isSource() && (!record.isGeneratorType() || keepGeneratorAsSource)) {
        m_id = m_editor.addPipe(0, record);
    } else {
        pipe_t input;
        input_init(&input, 0);
        const pipe_id_t inputId = m_editor.addPipe(0, input);
        // If the Input cannot be added, m_id stays 0 and isStaged() is false.
        m_id = inputId != 0 ? m_editor.addPipe(inputId, record) : 0;
    }
}

void StagedRecord::apply(const ParamEdit &edit)
{
    for (const ParamChange &change : edit.changes) {
        if (change.paramIndex != -1)
            m_editor.applyParam(m_id, change.paramIndex, change.value);
    }
}

bool StagedRecord::engineParam(int32_t paramIndex, int32_t *value) const
{
    // The engine takes a non-const pipe, so it reads a copy; the store keeps no trace of the read.
    pipe_t copy = record();
    const midilib::IPipe *engine = pipeImplementation(&copy);
    if (!engine)
        return false;
    PipeContext ctx;
    ctx.pipe = &copy;
    *value = engine->getParam(ctx, paramIndex);
    return true;
}

double roundedReal(double value, int32_t decimals)
{
    // Example: 87.456 at 2 decimals gives d = 100, round(8745.6) = 8746, so the result is 87.46.
    // If d underflows to 0, the value is returned as it is.
    const double d = std::pow(10.0, decimals);
    // std::round rounds half away from zero.
    return d > 0 ? std::round(value * d) / d : value;
}

int32_t standInOption(const ComboValue &combo)
{
    if (!combo.validate(false).isEmpty())
        return -1;
    const int32_t last = int32_t(combo.tokens.size()) - 1;
    // An explicit nearest option wins, capped at the last index.
    if (combo.nearest >= 0)
        return std::min(combo.nearest, last);
    // A selection that fails only the strict check lies outside the list and is clamped: with 4
    // options, 9 becomes 3 and -2 becomes 0.
    if (!combo.validate(true).isEmpty())
        return std::clamp(combo.selected, 0, last);
    return -1;
}

bool heldRangeEntries(const RangeValue &range, std::vector<RangeValue::Entry> *held)
{
    held->clear();
    for (const RangeValue::Entry &entry : range.entries) {
        // Example: with bounds 0..127, the entries (10,20), (30,5) and (100,200) keep only
        // (10,20), and the function returns true.
        if (entry.first <= entry.second && entry.first >= range.minimum && entry.second <= range.maximum)
            held->push_back(entry);
    }
    return held->size() != range.entries.size();
}

bool standInValue(const QVariant &value, QVariant *standIn)
{
    switch (valueKind(value)) {
    case ValueKind::Combo: {
        ComboValue choice = ComboValue::fromVariant(value);
        const int32_t option = standInOption(choice);
        if (option < 0)
            return false;
        choice.selected = option;
        choice.nearest = -1;
        *standIn = QVariant::fromValue(choice);
        return true;
    }
    case ValueKind::Range: {
        RangeValue range = RangeValue::fromVariant(value);
        std::vector<RangeValue::Entry> held;
        if (!heldRangeEntries(range, &held))
            return false;
        range.entries = std::move(held);
        *standIn = QVariant::fromValue(range);
        return true;
    }
    default:
        return false;
    }
}

QString nearestValueWarning(const IParam *param, const pipe_t &pipe, const QVariant &value, const QJsonValue &written)
{
    return quoted("Parameter \"%1\" (%2) is %3, which JSON cannot hold; written as the nearest value %4.")
        .arg(param->name(pipe), param->key(pipe), shownText(param, pipe, value), jsonText(written));
}

bool readsAs(const QVariant &current, const QVariant &imported)
{
    switch (valueKind(current)) {
    case ValueKind::Integer:
        return IntegerValue::fromVariant(current).value == IntegerValue::fromVariant(imported).value;
    case ValueKind::Real: {
        const RealValue value = RealValue::fromVariant(current);
        const RealValue real = RealValue::fromVariant(imported);
        // Each side is rounded at its own decimals, the same rounding the export writes, so 87.454
        // and 87.45 at 2 decimals read alike.
        return roundedReal(value.value, value.decimals) == roundedReal(real.value, real.decimals);
    }
    case ValueKind::Port:
        return PortValue::fromVariant(current).port == PortValue::fromVariant(imported).port;
    case ValueKind::Bool:
        return BoolValue::fromVariant(current).value == imported.toBool();
    case ValueKind::Combo: {
        const ComboValue combo = ComboValue::fromVariant(current);
        // A choice that still carries a nearest option never reads as any import, so the import
        // always writes it.
        return combo.nearest < 0 && combo.selected == ComboValue::fromVariant(imported).selected;
    }
    case ValueKind::OptionalNote:
        return OptionalNoteValue::fromVariant(current).value == OptionalNoteValue::fromVariant(imported).value;
    case ValueKind::Note:
        return NoteValue::fromVariant(current).value == NoteValue::fromVariant(imported).value;
    case ValueKind::Range:
        return RangeValue::fromVariant(current).entries == RangeValue::fromVariant(imported).entries;
    case ValueKind::Button:
    case ValueKind::Unknown:
        break;
    }
    return false;
}

pipe_t nearestRecord(HeadlessPipeModel &model, const pipe_t &record, const IModelPipe::Mappings &infos,
                     uint16_t slotCount, QStringList *changed)
{
    // keepGeneratorAsSource is set from isSource(), so a source generator stays a source. A record
    // that cannot be staged comes back unchanged.
    StagedRecord staged(slotCount, record, record.isSource());
    if (!staged.isStaged())
        return record;
    std::vector<int32_t> tried;
    for (bool progress = true; progress;) {
        progress = false;
        const pipe_t current = staged.record();
        // The editor pipe is rebuilt from the current record, since the last write may have
        // reshaped the list or its values.
        const std::shared_ptr<IModelPipe> editorPipe = model.editorPipe(current, infos);
        for (const IParam *param : listedParams(*editorPipe)) {
            if (!isExported(param, current) ||
                std::find(tried.begin(), tried.end(), param->paramIndex()) != tried.end())
                continue;
            QVariant standIn;
            if (!standInValue(param->value(current), &standIn))
                continue;
            tried.push_back(param->paramIndex());
            staged.apply(param->setValue(current, standIn));
            changed->append(param->name(current));
            progress = true;
            break; // the list may have changed
        }
    }
    return staged.record();
}

void nearestWarnings(const IModelPipe &recordPipe, const pipe_t &record, const IModelPipe &nearestPipe,
                     const pipe_t &nearest, const QStringList &changed, const std::vector<KeyedWarning> &kept,
                     QStringList *warnings)
{
    std::vector<const IParam *> written;
    for (const IParam *param : listedParams(nearestPipe)) {
        if (isExported(param, nearest))
            written.push_back(param);
    }
    // The first parameter changed is named as the cause. With nothing changed, value(0) gives an
    // empty text.
    const QString cause = changed.value(0);
    for (const IParam *param : listedParams(recordPipe)) {
        if (!isExported(param, record))
            continue;
        const QVariant value = param->value(record);
        if (!value.isValid() || valueKind(value) == ValueKind::Button)
            continue;
        const QString key = param->key(record);
        // Keys in kept get their own warning at the end, not a comparison here.
        if (std::any_of(kept.begin(), kept.end(), [&key](const KeyedWarning &w) { return w.key == key; }))
            continue;
        const auto other = std::find_if(written.begin(), written.end(),
                                        [&](const IParam *candidate) { return candidate->key(nearest) == key; });
        // A key the nearest record does not export is reported as left out.
        if (other == written.end()) {
            const QString shown = shownText(param, record, value);
            warnings->append(quoted("Parameter \"%1\" (%2) is %3; left out, as it does not go with the nearest "
                                    "value of \"%4\".")
                                 .arg(param->name(record), key, shown, cause));
            continue;
        }
        QJsonValue before;
        QJsonValue after;
        const bool exact = exactJson(value, record, param, &before);
        exactJson((*other)->value(nearest), nearest, *other, &after);
        // Nothing is reported when the original was exact and the nearest record writes the same
        // JSON.
        if (exact && before == after)
            continue;
        if (exact) {
            warnings->append(quoted("Parameter \"%1\" (%2) is %3; written as %4 to go with the nearest value of "
                                    "\"%5\".")
                                 .arg(param->name(record), key, jsonText(before), jsonText(after), cause));
        } else {
            // An original the form could not hold is reported with the value actually written for
            // the nearest record.
            warnings->append(nearestValueWarning(param, record, value, after));
        }
    }
    for (const KeyedWarning &standIn : kept)
        warnings->append(standIn.text);
}

void readBack(StagedRecord &staging, const IParam *param, const ParamEdit &edit, const QVariant &imported,
              pipe_t *current)
{
    const QVariant value = param->value(*current);
    const ValueKind kind = valueKind(value);
    // Only integers and reals are retried, only while available, only when they do not already
    // read as the import, and only for edits of at most one write.
    if ((kind != ValueKind::Integer && kind != ValueKind::Real) || !param->isAvailable(*current) ||
        readsAs(value, imported) || edit.changes.size() > 1)
        return;
    int32_t paramIndex = param->paramIndex();
    int32_t written = 0;
    // For a single write, its target index and value are the ones retried. For an edit that wrote
    // nothing, the engine's stored value at the parameter's own index is used.
    if (edit.changes.size() == 1) {
        paramIndex = edit.changes.front().paramIndex;
        written = edit.changes.front().value;
    } else if (!staging.engineParam(paramIndex, &written)) {
        return;
    }
    if (paramIndex == -1)
        return;
    // Example: written 222 tries 223, then 221, and keeps the first that reads as the import. The
    // sum is done in 64 bits, so a neighbour outside int32 is skipped.
    for (const int32_t delta : {1, -1}) {
        const int64_t neighbour = int64_t(written) + delta;
        if (neighbour < INT32_MIN || neighbour > INT32_MAX)
            continue;
        staging.apply(ParamEdit(paramIndex, int32_t(neighbour)));
        *current = staging.record();
        if (readsAs(param->value(*current), imported))
            return;
    }
    // When neither neighbour reads as the import, the original write is restored.
    staging.apply(ParamEdit(paramIndex, written));
    *current = staging.record();
}

void settle(StagedRecord &staging, const std::function<std::shared_ptr<IModelPipe>(const pipe_t &)> &editorPipeOf,
            const QJsonObject &parameters, QHash<QString, QVariant> *wanted, pipe_t *current)
{
    // Each key is rewritten at most once, which bounds the passes even when writes keep disturbing
    // one another.
    QStringList rewritten;
    for (bool again = true; again;) {
        again = false;
        const std::shared_ptr<IModelPipe> editorPipe = editorPipeOf(*current);
        if (!editorPipe)
            return;
        for (const IParam *param : listedParams(*editorPipe)) {
            if (param->isLiveOnly() || !param->isAvailable(*current))
                continue;
            const QString key = param->key(*current);
            const auto imported = wanted->constFind(key);
            if (imported == wanted->constEnd() || rewritten.contains(key))
                continue;
            const QVariant value = param->value(*current);
            if (readsAs(value, imported.value()))
                continue;
            rewritten.append(key);
            QVariant rewrite;
            QString ignored;
            // The value is imported again from the original JSON against the current value and
            // limits. A failure skips the key, which stays marked as rewritten.
            if (!importParameterValueJson(parameters.value(key), value, *current, param, &rewrite, &ignored))
                continue;
            const ParamEdit edit = param->setValue(*current, rewrite);
            staging.apply(edit);
            *current = staging.record();
            readBack(staging, param, edit, rewrite, current);
            // wanted takes the rewritten value, so later readsAs checks compare against what this
            // import produced.
            wanted->insert(key, rewrite);
            again = true;
            break; // the list may have changed
        }
    }
}
