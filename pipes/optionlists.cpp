/*
 * Builds ComboValues that pair an option table's tokens with the table's labels or the caller's.
 */
#include "pipes/optionlists.h"

ComboValue makeComboValue(const OptionTable &table, int32_t selected)
{
    return ComboValue(table.labelList(), table.tokenList(), selected);
}

ComboValue makeComboValueWithLabels(const OptionTable &table, const QStringList &labels, int32_t selected)
{
    return ComboValue(labels, table.tokenList(), selected);
}
