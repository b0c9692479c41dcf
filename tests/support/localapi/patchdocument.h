#pragma once

// A small document for the preset patch's tests and fuzz target, built without a window: a
// description, preset port names, a comment row, a pipeline of an Input, a Transpose with one
// mapping and an Output, and a Clock row, imported from preset JSON on an undo stack of its own
// (whose history then starts empty, at version 0). No hub stands behind it. Header-only, with no
// test framework, so that the fuzz target shares it. GUI thread only.

#include "document/dummysync.h"
#include "document/pipelinemodel.h"
#include "document/presetschema.h"
#include "pipes/valuetypes.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUndoStack>

#include <memory>

namespace localapi_fakes {

// Single quotes become double quotes, so that JSON reads well in C++ literals.
inline QByteArray quoted(const char *text)
{
    QByteArray bytes(text);
    bytes.replace('\'', '"');
    return bytes;
}

inline QByteArray patchFixturePreset()
{
    return QByteArray("{\"$schema\":\"") + kPresetSchemaId + "\"," +
           quoted("'description':'Stage set','portNames':{'inputs':{'MIDI A':'KEYS'},'outputs':{'USB B':'DAW'}},"
                  "'rows':[{'comment':'Intro','rowType':'comment'},"
                  "{'pipes':[{'parameters':{'bypass':false,'source':'MIDI A'},'type':'Input'},"
                  "{'mappings':[{'channel':1,'mode':'Scale','parameter':'semitones','port':'MIDI A',"
                  "'range':[0,127],'skipPipelineProcessing':false,'slot':7,'source':'CC'}],"
                  "'parameters':{'bypass':false,'semitones':5},'type':'Transpose'},"
                  "{'parameters':{'bypass':false,'destination':'USB B'},'type':'Output'}],'rowType':'pipeline'},"
                  "{'pipes':[{'parameters':{'BPM':120,'beatDuration':'4','bypass':false,'measureDuration':4,"
                  "'started':true},'type':'Clock'}],'rowType':'pipeline'}],'version':1}");
}

struct PatchDocument
{
    QUndoStack stack;
    DummySync sync;
    std::unique_ptr<PipelineModel> document;
    QString importError;

    // The fixture, another preset, or an empty document when `preset` is empty.
    explicit PatchDocument(const QByteArray &preset = patchFixturePreset())
    {
        registerValueTypes();
        document = std::make_unique<PipelineModel>(nullptr, &stack, uint16_t(256), uint16_t(64), nullptr, nullptr,
                                                   &sync, nullptr);
        document->setCommentCapacity(1024);
        if (preset.isEmpty())
            return;
        // Imported into a document of its own (the import's mapping steps count versions) and
        // taken over through the binary stream, which leaves the version at 0.
        QByteArray bytes;
        {
            QUndoStack importStack;
            PipelineModel imported(nullptr, &importStack, uint16_t(256), uint16_t(64), nullptr, nullptr, &sync,
                                   nullptr);
            imported.setCommentCapacity(1024);
            QBuffer buffer;
            buffer.setData(preset);
            buffer.open(QIODevice::ReadOnly);
            if (imported.importPresetJson(&buffer, nullptr, nullptr, &importError, nullptr) &&
                !PipelineModel::snapshot(imported, bytes))
                importError = QStringLiteral("the imported preset cannot be written as a stream");
            importStack.clear();
        }
        if (!importError.isEmpty())
            return;
        QBuffer stream;
        stream.setData(bytes);
        stream.open(QIODevice::ReadOnly);
        QDataStream in(&stream);
        QString reason;
        if (!document->loadFromStream(in, &reason))
            importError = reason.isEmpty() ? QStringLiteral("the stream was not read back") : reason;
        stack.clear();
    }
    ~PatchDocument()
    {
        stack.clear(); // the commands point into the document
        document.reset();
    }
    PatchDocument(const PatchDocument &) = delete;
    PatchDocument &operator=(const PatchDocument &) = delete;

    QByteArray snapshot() const
    {
        QByteArray bytes;
        PipelineModel::snapshot(*document, bytes);
        return bytes;
    }
    QJsonObject exported() const
    {
        QByteArray text;
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        if (!document->exportPresetJson(&buffer, nullptr, nullptr, nullptr, nullptr))
            return {};
        return QJsonDocument::fromJson(text).object();
    }

    // What a refused patch must leave as it was.
    struct State
    {
        QByteArray snapshot;
        size_t version = 0;
        int undoCount = 0;
        int undoIndex = 0;

        bool operator==(const State &other) const = default;
    };
    State state() const { return {snapshot(), document->version(), stack.count(), stack.index()}; }
};

} // namespace localapi_fakes
