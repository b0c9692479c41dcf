/*
 * Builds the scale choice list once from the catalogue's groups and maps between its options,
 * scale records and stored tables. scaleChoiceList fills labels, headers and entries in step, so
 * one position indexes all three. makeScaleChoice and scaleOfChoice both rely on that list;
 * scaleOfChoice falls back to it when a choice carries no labels.
 */
#include "pipes/scalechoice.h"

#include "pipecore/scaletable.h"
#include "pipes/optiontable.h"

const ScaleChoiceList &scaleChoiceList()
{
    // Built by the first call and shared by all later ones.
    static const ScaleChoiceList list = [] {
        ScaleChoiceList built;
        // Bounded by both the stored count and the array size, so a count above SCALE_GROUP_COUNT
        // cannot read past the groups.
        for (uint32_t g = 0; g < scale_groups.count && g < SCALE_GROUP_COUNT; ++g) {
            const scale_group_t &group = scale_groups.groups[g];
            // The header's position is the label count just before its text is appended.
            built.headers.insert(int32_t(built.labels.size()));
            built.labels.append(QStringLiteral("--- %1 ---").arg(QString::fromLatin1(group.name)));
            built.entries.push_back(-1);
            for (uint32_t i = 0; i < group.count; ++i) {
                const uint32_t entry = group.entries[i];
                // Entries past the table are skipped and get no label.
                if (entry >= SCALE_COUNT)
                    continue;
                built.labels.append(QString::fromLatin1(scale_table.entries[entry].name));
                built.entries.push_back(int32_t(entry));
            }
        }
        return built;
    }();
    return list;
}

ComboValue makeScaleChoice(const QString &current)
{
    const ScaleChoiceList &list = scaleChoiceList();
    // indexOf gives -1 when no label matches, so nothing is selected.
    ComboValue choice(list.labels, scaleRemapPresetNames(), int32_t(list.labels.indexOf(current)));
    choice.disabled = list.headers;
    return choice;
}

const scale_t *scaleOfChoice(const ComboValue &choice)
{
    QString text = choice.selectedLabel();
    // A choice carrying no labels still selects by its position in the process's list.
    if (text.isEmpty() && choice.labels.isEmpty() && choice.selected >= 0)
        text = scaleChoiceList().labels.value(choice.selected);
    if (text.isEmpty())
        return nullptr;
    const QByteArray name = text.toLatin1();
    return scale_find_by_name(name.constData());
}

int32_t scaleEntryIndex(const scale_t *scale)
{
    // Only meaningful for a pointer into scale_table.entries.
    return int32_t(scale - scale_table.entries);
}

QString scaleNameForTable(const uint8_t *table, int count, int patternKind)
{
    // The first count values, packed as nibbles, are looked up under the given pattern kind; no
    // match gives Custom.
    if (const scale_t *scale = scale_find_by_pattern(scale_pack_nibbles(table, count), patternKind))
        return QString::fromLatin1(scale->name);
    return QStringLiteral("Custom");
}
