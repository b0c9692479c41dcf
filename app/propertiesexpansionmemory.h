#pragma once

// Which top-level sections of the properties tree are expanded, remembered per pipe, so that a
// pipe shown again opens as the user left it. A section is named by the integer the properties
// model answers for ParamIndexRole (265) on its top-level row. The memory is driven by the tree's
// expanded/collapsed signals and by the model's reset (save) and the layout change that follows it
// (restore); while a reset is under way the tree's own collapse of every row is not taken as the
// user's. GUI thread only.

#include "pipecore/pipe.h"

#include <QHash>
#include <QModelIndex>
#include <QSet>

class QAbstractItemModel;
class QTreeView;

class PropertiesExpansionMemory
{
public:
    // The item data role whose value names a section.
    static constexpr int kSectionRole = 265;

    // The user expanded or collapsed `index` of the pipe shown (shownPipe). Ignored while tracking
    // is suppressed, for pipe 0, for an index that is not top-level and for a row without a
    // section value. A pipe whose set becomes empty is forgotten.
    void setSectionExpanded(pipe_id_t shownPipe, const QModelIndex &index, bool expanded);

    // The model is about to be reset: stores the expansion of the pipe shown so far, unless a pipe
    // switch stored it already (the skip-next-save flag, which this clears), and suppresses
    // tracking until the restore.
    void onModelAboutToBeReset(const QTreeView &tree, pipe_id_t shownPipe);
    // The layout changed: after a reset, expands exactly the sections remembered for the pipe now
    // shown, collapses the others and tracks again.
    void onLayoutChanged(QTreeView &tree, pipe_id_t shownPipe);
    // The selection moves to another pipe: stores the expansion of the pipe shown so far, and
    // skips the save of the reset that the switch brings.
    void beforePipeSwitch(const QTreeView &tree, pipe_id_t shownPipe);

    // Stores the tree's current expansion for the pipe (nothing for pipe 0).
    void saveExpansionState(const QTreeView &tree, pipe_id_t pipe);
    // Expands exactly the top-level rows remembered for the pipe and collapses the others.
    void restoreExpansionState(QTreeView &tree, pipe_id_t pipe) const;

    // ---- the remembered sets
    QSet<int> sections(pipe_id_t pipe) const { return m_sections.value(pipe); }
    // Replaces a pipe's set; an empty set, or pipe 0, forgets it.
    void setSections(pipe_id_t pipe, const QSet<int> &sections);
    void forget(pipe_id_t pipe) { m_sections.remove(pipe); }
    void clear() { m_sections.clear(); }
    int pipeCount() const { return int(m_sections.size()); }

    bool isTrackingSuppressed() const { return m_trackingSuppressed; }
    bool isRestorePending() const { return m_restorePending; }
    bool isNextSaveSkipped() const { return m_skipNextSave; }

private:
    QHash<pipe_id_t, QSet<int>> m_sections;
    bool m_trackingSuppressed = false;
    bool m_restorePending = false;
    bool m_skipNextSave = false;
};
