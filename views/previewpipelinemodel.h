#pragma once

// The insert preview's view of the previewed document: every role as the document answers it,
// except that cells are editable only where the preview allows parameter edits, and that an Input
// or Output on a virtual port the main preset already uses carries the "used" mark. The ports in
// use are read once, when the proxy is made. Neither document is owned. GUI thread only.

#include <QIdentityProxyModel>
#include <QModelIndex>
#include <QPointer>

#include <array>

class PipelineModel;

class PreviewPipelineModel : public QIdentityProxyModel
{
    Q_OBJECT

public:
    // The "used" bit added to the pipe state flags (role 256).
    static constexpr unsigned kUsedFlag = 1u << 3;

    PreviewPipelineModel(PipelineModel *previewed, PipelineModel *main, QObject *parent = nullptr);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Ports 0-15 of the main preset that an Input or Output uses.
    std::array<bool, 16> portInUse = {};

public slots:
    void onPipeChanged(const QModelIndex &index);
    void onPipeSelectionChanged(const QModelIndex &index);

signals:
    void pipeChanged(const QModelIndex &index);
    void pipeSelectionChanged(const QModelIndex &index);

private:
    PipelineModel *m_previewed = nullptr;
    QPointer<PipelineModel> m_main;
};
