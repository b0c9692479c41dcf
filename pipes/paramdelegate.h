#pragma once

// The item delegate of the properties panel: it edits and paints the cells of a PipeModel. The
// shown model's delegate has the properties tree view as parent; the headless models of the JSON
// code get one without a parent view, which never paints or edits and only carries the pipe
// context. GUI thread only.

#include "pipecore/pipe.h"

#include <QModelIndex>
#include <QStyledItemDelegate>

class IPipeDocument;
class ILiveDeviceInfo;
class IPipeNameProvider;
class QAbstractItemView;

class ParamDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // `parent` is the properties tree view for the shown model, null for a headless one.
    explicit ParamDelegate(QObject *parent = nullptr);
    ~ParamDelegate() override;

    // The context of the pipe the model shows; none of the pointers is owned. PipeModel::setPipe
    // calls it.
    void setPipe(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names);

    pipe_id_t pipeId() const { return m_pipeId; }
    IPipeDocument *document() const { return m_document; }
    ILiveDeviceInfo *liveDeviceInfo() const { return m_live; }
    IPipeNameProvider *pipeNameProvider() const { return m_names; }

    // The view the delegate serves; null for a headless delegate.
    QAbstractItemView *parentView() const;

    // The cell whose edit the model is applying (set and cleared by PipeModel::applyEdit).
    QModelIndex committingIndex() const { return m_committingIndex; }
    void setCommittingIndex(const QModelIndex &index) { m_committingIndex = index; }

private:
    pipe_id_t m_pipeId = 0;
    IPipeDocument *m_document = nullptr;
    ILiveDeviceInfo *m_live = nullptr;
    IPipeNameProvider *m_names = nullptr;
    QModelIndex m_committingIndex;
};
