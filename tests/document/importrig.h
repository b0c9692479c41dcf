#pragma once

// A document for the preset JSON import and replacement tests: an empty 256-slot document with a
// chosen mapping capacity on its own undo stack, a recording hub, 1024 bytes of comment room and
// the item-model checker; JSON texts are written with single quotes (`json`), and every operation
// returns what it answered together with the document's state afterwards.

#include "support/document/documentchecker.h"
#include "support/document/recordingsync.h"

#include "document/pipelinemodel.h"
#include "document/presetschema.h"

#include "pipes/valuetypes.h"

#include <QBuffer>
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUndoStack>

#include <memory>

// Single quotes become double quotes, so JSON reads well in C++ literals (no text here needs one).
inline QByteArray json(const char *text)
{
    QByteArray bytes(text);
    bytes.replace('\'', '"');
    return bytes;
}

// The schema identifier as it goes into a preset's "$schema".
inline QByteArray schemaMember()
{
    return QByteArray("\"$schema\":\"") + kPresetSchemaId + "\",";
}

struct ImportRig
{
    explicit ImportRig(uint16_t mappingCapacity = 64, uint16_t pipeSlots = 256)
    {
        registerValueTypes();
        document = std::make_unique<PipelineModel>(nullptr, &stack, pipeSlots, mappingCapacity, nullptr, nullptr, &sync,
                                                   nullptr);
        document->setCommentCapacity(1024);
        checker = std::make_unique<DocumentChecker>(document.get());
    }

    ~ImportRig()
    {
        checker.reset();
        stack.clear(); // the commands point into the document
    }

    struct Result
    {
        bool ok = false;
        QString error;
        QStringList warnings;
    };

    Result import(const QByteArray &text)
    {
        Result result;
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        result.ok = document->importPresetJson(&buffer, nullptr, nullptr, &result.error, &result.warnings);
        return result;
    }

    Result replace(const QByteArray &text)
    {
        Result result;
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        result.ok = document->replaceFromJson(&buffer, nullptr, nullptr, &result.error, &result.warnings);
        return result;
    }

    QByteArray exported()
    {
        QByteArray text;
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        if (!document->exportPresetJson(&buffer, nullptr, nullptr, nullptr, nullptr))
            return {};
        return text;
    }

    QByteArray snapshot() const
    {
        QByteArray bytes;
        PipelineModel::snapshot(*document, bytes);
        return bytes;
    }

    // The document's state as a test compares it before and after an operation.
    struct State
    {
        QByteArray snapshot;
        size_t version = 0;
        int undoCount = 0;
        int undoIndex = 0;

        bool operator==(const State &other) const = default;
    };

    State state() const { return {snapshot(), document->version(), stack.count(), stack.index()}; }

    QUndoStack stack;
    RecordingSync sync;
    std::unique_ptr<PipelineModel> document;
    std::unique_ptr<DocumentChecker> checker;
};
