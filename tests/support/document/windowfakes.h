#pragma once

// Stand-ins for the main window's interfaces to the document: a scripted duplicate question, an
// in-memory properties-state store and a model data provider that records what it was asked.

#include "document/iduplicatecornercasehandler.h"
#include "document/imodeldataprovider.h"
#include "document/ipipepropertiesstatestore.h"

#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

// Answers askDuplicateCount with `answer` and records each question as (free, needed).
class ScriptedDuplicateHandler : public IDuplicateCornerCaseHandler
{
public:
    bool answer = false;
    QList<QPair<uint16_t, uint16_t>> asked;

    bool askDuplicateCount(uint16_t freePipes, uint16_t neededPipes) override;
};

// Keeps the blobs by pipe id; pipe 0 keeps nothing and answers an empty blob.
class MemoryPipeStateStore : public IPipePropertiesStateStore
{
public:
    QHash<pipe_id_t, QByteArray> states;

    QByteArray state(pipe_id_t id) override;
    void setState(pipe_id_t id, const QByteArray &state) override;
    void clearState(pipe_id_t id) override;
};

// Records every call; answers from its fields. loadPresetData hands back `nextModel` (which it
// then forgets) and reads nothing from the device.
class RecordingModelDataProvider : public IModelDataProvider
{
public:
    struct LoadRequest
    {
        int source = 0;
        bool append = false;
        QString title;
        uint16_t freePipes = 0;
        uint16_t freeMappings = 0;
        bool hadPatch = false;
    };

    // A dropped file handed to openFileAt.
    struct OpenRequest
    {
        QModelIndex index;
        QString path;
        Qt::KeyboardModifiers modifiers;
    };

    QString fileName;       // chooseOpenFileName's answer
    QWidget *parent = nullptr;
    QSharedPointer<PipelineModel> nextModel;
    QList<LoadRequest> loads;
    QList<OpenRequest> opened;
    QList<int> reported;

    QString chooseOpenFileName() override;
    QWidget *widget() override;
    void loadPresetData(QSharedPointer<PipelineModel> *model, int source, bool append, QIODevice *device,
                        const QString &title, uint16_t freePipes, uint16_t freeMappings,
                        const loomcrate::PatchExtended *patch, const QImage &image) override;
    void openFileAt(const QModelIndex &index, const QString &path, Qt::KeyboardModifiers modifiers) override;
    int reportInsertResult(int code) override;
};
