#pragma once

// The undo step that records the insert preview's merge state (the skipped-ports mask, whether
// names were merged and whether the merge changes the main preset's default names) together with
// the name changes of a merge, so that undoing the merge in the preview restores them. The two
// values are members of the window; the preview's undo stack may outlive the window, and then the
// command touches nothing. GUI thread only.

#include <QPointer>
#include <QUndoCommand>

#include <cstdint>

class InsertPreview;

class PrefsUpdateCommand : public QUndoCommand
{
public:
    struct State
    {
        uint64_t mask = 0;
        bool merged = false;
        bool defaultsNotice = false;
    };

    PrefsUpdateCommand(InsertPreview *window, uint64_t *mask, bool *merged, const State &before, const State &after,
                       QUndoCommand *parent = nullptr);

    void redo() override;
    void undo() override;

private:
    void apply(const State &state);

    QPointer<InsertPreview> m_window;
    uint64_t *m_mask;
    bool *m_merged;
    State m_before;
    State m_after;
};
