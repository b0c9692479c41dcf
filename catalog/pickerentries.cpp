/*
 * Turns a catalog's CC, NRPN and RPN binding lists into picker entries. Bindings are grouped by
 * product and parameter (or by standard key), each group becomes one entry named after its first
 * binding, and the entries are sorted by a folded key. Each entry is then split into its non-RPN
 * and RPN parts, each part with its own address label and folded search text, bound for the
 * database or the RPN list. buildCcOnlyEntries derives the CC-only set from the finished database
 * entries, and deviceList lists each product once, ordered by folded label. Missing or malformed
 * binding members read as empty text or 0.
 */
#include "catalog/pickerentries.h"

#include "pipes/iparametercatalog.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QPair>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QLatin1String kCC("CC");
const QLatin1String kNRPN("NRPN");
const QLatin1String kRPN("RPN");
const QString kLabelSeparator = QStringLiteral("   |   ");
// Below every printable character, so the name decides before the manufacturer does: "cut" U+001F
// … sorts before "cutoff" … because U+001F is less than "o".
const QChar kSortSeparator(0x1F);

QString stringMember(const QJsonObject &binding, const char *member)
{
    return binding.value(QLatin1String(member)).toString();
}

// A whole JSON number as an integer; anything else (missing, null, text, fraction, beyond the
// range of a 32-bit int) 0.
int intMember(const QJsonObject &binding, const char *member)
{
    const QJsonValue value = binding.value(QLatin1String(member));
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // For example 3.5, NaN, 1e10 and -3e9 all give 0, while 74.0 gives 74.
    if (!std::isfinite(number) || number != std::floor(number) || number < -2147483648.0 || number > 2147483647.0)
        return 0;
    return int(number);
}

bool isStandardBinding(const QJsonObject &binding)
{
    return stringMember(binding, "origin") == QLatin1String("standard_rpn");
}

QString groupKey(const QJsonObject &binding)
{
    if (isStandardBinding(binding))
        return stringMember(binding, "standard_key");
    // Database bindings group as "db:product:parameter", so a parameter's CC and NRPN bindings
    // share one entry; bindings lacking both ids all fall into "db:0:0", and standard bindings
    // with the same standard key share one entry.
    return QStringLiteral("db:%1:%2").arg(intMember(binding, "product_id")).arg(intMember(binding, "parameter_id"));
}

PickerEntry entryFromBinding(const QJsonObject &binding)
{
    PickerEntry entry;
    entry.name = stringMember(binding, "parameter_name");
    entry.manufacturer = stringMember(binding, "manufacturer_name");
    entry.product = stringMember(binding, "product_name");
    entry.section = stringMember(binding, "section");
    entry.aliases = stringMember(binding, "product_aliases");
    const int productId = intMember(binding, "product_id");
    // An id outside 0..65535 becomes 0.
    entry.productId = productId >= 0 && productId <= 0xFFFF ? uint16_t(productId) : 0;
    entry.standard = isStandardBinding(binding);
    return entry;
}

// The entry's own names joined by single spaces, folded.
QString foldedNames(const PickerEntry &entry)
{
    return foldPickerText(entry.name + QLatin1Char(' ') + entry.manufacturer + QLatin1Char(' ') + entry.product +
                          QLatin1Char(' ') + entry.section + QLatin1Char(' ') + entry.aliases);
}

// A copy of the entry with only the bindings that `keep` accepts.
template <typename Predicate>
PickerEntry partOf(const PickerEntry &entry, Predicate keep)
{
    // The copy keeps the entry's label and search text; callers overwrite both for the part.
    PickerEntry part = entry;
    part.bindings.clear();
    for (const QJsonObject &binding : entry.bindings) {
        if (keep(binding))
            part.bindings.append(binding);
    }
    return part;
}

QVector<PickerDevice> deviceList(const QVector<PickerEntry> &entries)
{
    QVector<PickerDevice> devices;
    QSet<uint16_t> seen;
    for (const PickerEntry &entry : entries) {
        // Standard entries never make a device; the first entry met for a product supplies its
        // label and aliases.
        if (entry.standard || seen.contains(entry.productId))
            continue;
        seen.insert(entry.productId);
        PickerDevice device;
        device.productId = entry.productId;
        device.label = entry.manufacturer + QStringLiteral(" / ") + entry.product;
        device.searchKey = foldPickerText(device.label) + QLatin1Char(' ') + foldPickerText(entry.aliases);
        devices.append(device);
    }
    // Folded once per device, not once per comparison.
    QVector<QPair<QString, int>> order;
    order.reserve(devices.size());
    for (int i = 0; i < devices.size(); ++i)
        order.append({foldPickerText(devices[i].label), i});
    // std::sort is not stable, so products with equal folded labels may come in either order.
    std::sort(order.begin(), order.end(),
              [](const QPair<QString, int> &a, const QPair<QString, int> &b) { return a.first < b.first; });
    QVector<PickerDevice> sorted;
    sorted.reserve(devices.size());
    for (const auto &item : order)
        sorted.append(devices[item.second]);
    return sorted;
}

} // namespace

QString foldPickerText(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

QStringList pickerSearchTokens(const QString &text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return foldPickerText(text).split(whiteSpace, Qt::SkipEmptyParts);
}

QStringList entryProtocols(const PickerEntry &entry)
{
    // Slots 0, 1 and 2 stand for CC, NRPN and RPN, so the result order is fixed whatever order the
    // bindings come in; other types are ignored.
    bool present[3] = {false, false, false};
    for (const QJsonObject &binding : entry.bindings) {
        const QString type = stringMember(binding, "type");
        if (type == kCC)
            present[0] = true;
        else if (type == kNRPN)
            present[1] = true;
        else if (type == kRPN)
            present[2] = true;
    }
    QStringList protocols;
    if (present[0])
        protocols.append(kCC);
    if (present[1])
        protocols.append(kNRPN);
    if (present[2])
        protocols.append(kRPN);
    return protocols;
}

QString entryAddressLabel(const PickerEntry &entry)
{
    QStringList texts;
    // Going protocol by protocol groups the texts by protocol even when the bindings are
    // interleaved.
    for (const QString &protocol : entryProtocols(entry)) {
        for (const QJsonObject &binding : entry.bindings) {
            if (stringMember(binding, "type") != protocol)
                continue;
            const int msb = intMember(binding, "msb");
            const int lsb = intMember(binding, "lsb");
            if (protocol == kCC) {
                const int resolution = intMember(binding, "zentrel_resolution");
                // Resolution 2 shows both bytes (msb 74, lsb 106 gives "CC MSB 74, LSB 106");
                // resolution 1 names the LSB as the controller; any other value, including a
                // missing one, names the MSB.
                if (resolution == 2)
                    texts.append(QCoreApplication::translate("PickerEntries", "CC MSB %1, LSB %2").arg(msb).arg(lsb));
                else
                    texts.append(QStringLiteral("CC %1").arg(resolution == 1 ? lsb : msb));
            } else {
                // The parameter number is msb * 128 + lsb: msb 1, lsb 8 gives "#136".
                texts.append(QCoreApplication::translate("PickerEntries", "%1 MSB %2, LSB %3 (#%4)")
                                 .arg(protocol)
                                 .arg(msb)
                                 .arg(lsb)
                                 .arg(msb * 128 + lsb));
            }
        }
    }
    return texts.join(kLabelSeparator);
}

PickerEntries buildPickerEntries(const IParameterCatalog &catalog)
{
    PickerEntries result;
    QVector<PickerEntry> grouped;
    QHash<QString, int> groups; // group key -> index into grouped
    // A failing protocol does not stop the build; its returned bindings are still used, and a
    // later error replaces an earlier one.
    for (const QLatin1String protocol : {kCC, kNRPN, kRPN}) {
        QString error;
        const QJsonArray bindings = catalog.bindings(protocol, &error);
        if (!error.isEmpty())
            result.error = error;
        for (const QJsonValue &value : bindings) {
            // A value that is not an object becomes an empty object and so groups under "db:0:0".
            const QJsonObject binding = value.toObject();
            const QString key = groupKey(binding);
            auto found = groups.constFind(key);
            int index;
            if (found == groups.cend()) {
                index = grouped.size();
                groups.insert(key, index);
                grouped.append(entryFromBinding(binding));
            } else {
                index = *found;
            }
            grouped[index].bindings.append(binding);
        }
    }

    for (PickerEntry &entry : grouped) {
        entry.sortKey = foldPickerText(entry.name + kSortSeparator + entry.manufacturer + kSortSeparator +
                                       entry.product + kSortSeparator + entry.section);
    }
    // Stable, so entries with equal keys keep the order in which their first bindings arrived.
    std::stable_sort(grouped.begin(), grouped.end(),
                     [](const PickerEntry &a, const PickerEntry &b) { return a.sortKey < b.sortKey; });

    for (const PickerEntry &entry : grouped) {
        const auto isRpn = [](const QJsonObject &binding) { return stringMember(binding, "type") == kRPN; };
        // An entry with both RPN and other bindings appears in both lists under the same names,
        // each part with only its own bindings.
        const PickerEntry parts[2] = {
            partOf(entry, [&](const QJsonObject &binding) { return !isRpn(binding); }),
            partOf(entry, isRpn),
        };
        for (int i = 0; i < 2; ++i) {
            PickerEntry part = parts[i];
            if (part.bindings.isEmpty())
                continue;
            QString search = foldedNames(part);
            for (const QJsonObject &binding : part.bindings) {
                // Appending each binding's type lets a search for "nrpn" or "cc" find the entry.
                search += QLatin1Char(' ') +
                          foldPickerText(stringMember(binding, "search_text") + QLatin1Char(' ') +
                                         stringMember(binding, "type"));
            }
            part.label = entryAddressLabel(part);
            search += QLatin1Char(' ') + foldPickerText(part.label);
            part.searchText = search;
            (i == 0 ? result.databaseEntries : result.rpnEntries).append(part);
        }
    }
    result.devices = deviceList(result.databaseEntries);
    return result;
}

// Only database entries are read, so the CC-only set has no RPN entries; label and search text are
// rebuilt, so NRPN addresses and words no longer match.
PickerEntries buildCcOnlyEntries(const PickerEntries &all)
{
    PickerEntries result;
    result.error = all.error;
    for (const PickerEntry &entry : all.databaseEntries) {
        PickerEntry part = partOf(entry, [](const QJsonObject &binding) { return stringMember(binding, "type") == kCC; });
        if (part.bindings.isEmpty())
            continue;
        part.label = entryAddressLabel(part);
        QString search = foldPickerText(part.name + QLatin1Char(' ') + part.manufacturer + QLatin1Char(' ') +
                                        part.product + QLatin1Char(' ') + part.section + QLatin1Char(' ') +
                                        part.aliases + QLatin1Char(' ') + part.label);
        for (const QJsonObject &binding : part.bindings)
            search += QLatin1Char(' ') + foldPickerText(stringMember(binding, "search_text") + QStringLiteral(" CC"));
        part.searchText = search;
        result.databaseEntries.append(part);
    }
    result.devices = deviceList(result.databaseEntries);
    return result;
}

PickerData buildPickerData(const IParameterCatalog &catalog)
{
    auto all = std::make_shared<PickerEntries>(buildPickerEntries(catalog));
    auto ccOnly = std::make_shared<PickerEntries>(buildCcOnlyEntries(*all));
    return {std::move(all), std::move(ccOnly)};
}

PickerData emptyPickerData(const QString &error)
{
    auto entries = std::make_shared<PickerEntries>();
    entries->error = error;
    // Both members share one empty set carrying the error.
    return {entries, entries};
}
