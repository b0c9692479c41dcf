/*
 * Remembers, per pipe, which top-level sections of a tree are expanded, keyed by the integer each
 * row answers for kSectionRole. User expansion changes go through setSectionExpanded. A model
 * reset is bracketed by onModelAboutToBeReset, which saves, and onLayoutChanged, which restores.
 * beforePipeSwitch saves early and sets a one-shot flag that makes the next reset skip its save.
 * Two flags, m_trackingSuppressed and m_restorePending, link the reset to the layout change that
 * must follow it.
 */
#include "app/propertiesexpansionmemory.h"

#include <QAbstractItemModel>
#include <QTreeView>

void PropertiesExpansionMemory::setSectionExpanded(pipe_id_t shownPipe, const QModelIndex &index, bool expanded)
{
    // A child row has a valid parent, so only top-level rows pass.
    if (m_trackingSuppressed || shownPipe == 0 || !index.isValid() || index.parent().isValid())
        return;
    // The section is read from column 0, so expanding from any column of a row names the same
    // section.
    const QVariant section = index.siblingAtColumn(0).data(kSectionRole);
    if (!section.isValid())
        return;
    if (expanded) {
        m_sections[shownPipe].insert(section.toInt());
        return;
    }
    const auto it = m_sections.find(shownPipe);
    if (it == m_sections.end())
        return;
    it->remove(section.toInt());
    // Erasing an emptied set keeps pipeCount equal to the number of pipes with at least one
    // remembered section.
    if (it->isEmpty())
        m_sections.erase(it);
}

void PropertiesExpansionMemory::onModelAboutToBeReset(const QTreeView &tree, pipe_id_t shownPipe)
{
    // The skip flag works once: a pipe switch saved already, and this reset's tree state would
    // otherwise overwrite it.
    if (m_skipNextSave)
        m_skipNextSave = false;
    else
        saveExpansionState(tree, shownPipe);
    m_trackingSuppressed = true;
    m_restorePending = true;
}

void PropertiesExpansionMemory::onLayoutChanged(QTreeView &tree, pipe_id_t shownPipe)
{
    // A layout change that no reset preceded leaves tracking and expansion untouched.
    if (!m_restorePending)
        return;
    m_restorePending = false;
    restoreExpansionState(tree, shownPipe);
    // Tracking resumes only after the restore, so the tree's expanded and collapsed signals from
    // restoring are not recorded as user changes.
    m_trackingSuppressed = false;
}

void PropertiesExpansionMemory::beforePipeSwitch(const QTreeView &tree, pipe_id_t shownPipe)
{
    saveExpansionState(tree, shownPipe);
    // If no reset follows, the flag stays set and suppresses the save of whichever reset comes
    // next.
    m_skipNextSave = true;
}

void PropertiesExpansionMemory::saveExpansionState(const QTreeView &tree, pipe_id_t pipe)
{
    const QAbstractItemModel *model = tree.model();
    if (pipe == 0 || !model)
        return;
    QSet<int> expanded;
    for (int row = 0, rows = model->rowCount(); row < rows; ++row) {
        // With no parent given, only top-level rows are read. Rows with sections 3 and 7 where
        // only 7 is expanded store {7}.
        const QModelIndex index = model->index(row, 0);
        const QVariant section = index.data(kSectionRole);
        if (section.isValid() && tree.isExpanded(index))
            expanded.insert(section.toInt());
    }
    setSections(pipe, expanded);
}

void PropertiesExpansionMemory::restoreExpansionState(QTreeView &tree, pipe_id_t pipe) const
{
    const QAbstractItemModel *model = tree.model();
    if (!model)
        return;
    // An unknown pipe, or pipe 0, yields an empty set, so every row is collapsed.
    const QSet<int> expanded = sections(pipe);
    for (int row = 0, rows = model->rowCount(); row < rows; ++row) {
        const QModelIndex index = model->index(row, 0);
        const QVariant section = index.data(kSectionRole);
        tree.setExpanded(index, section.isValid() && expanded.contains(section.toInt()));
    }
}

void PropertiesExpansionMemory::setSections(pipe_id_t pipe, const QSet<int> &sections)
{
    if (pipe == 0)
        return;
    if (sections.isEmpty())
        m_sections.remove(pipe);
    else
        m_sections.insert(pipe, sections);
}
