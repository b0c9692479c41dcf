#pragma once

// A settable, recording ISync for document tests: it answers from its public fields (capabilities,
// status, presets, the hub's copies of the port names and comments) and logs every call by name,
// so that a test can say which hub calls an operation made and that it made none.

#include "document/isync.h"

#include "pipecore/heappipes.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <array>

class RecordingSync final : public ISync
{
public:
    RecordingSync() = default;
    ~RecordingSync() = default;
    RecordingSync(const RecordingSync &) = delete;
    RecordingSync &operator=(const RecordingSync &) = delete;

    // ---- what it answers
    uint32_t capabilities = 0;
    bool inSync = false;
    uint8_t preset = 0;
    uint32_t storedMask = 0;
    uint32_t beginUpdateMask = 0;
    uint32_t live = 0;
    bool writesSucceed = true; // answer of the write calls
    QSharedPointer<HeapPipes> presetToRead; // readPreset's answer
    int32_t readResult = 0;
    QString description;
    // The hub's copies, [group * 16 + port]; the name writes update them.
    std::array<QString, 32> presetNames;
    std::array<QString, 32> defaultNames;
    Annotations hubAnnotations; // writeAnnotations replaces it

    // ---- what it was asked: one entry per call, "name" or "name(arguments)"
    mutable QStringList calls; // queries log too
    // Calls that would have written to the hub.
    QStringList writes() const;
    int count(const QString &name) const;
    void clearCalls() { calls.clear(); }

    bool hasCapability(uint32_t mask) const override;
    uint32_t beginUpdate() override;
    void endUpdate() override;
    bool isInSync() const override;
    uint8_t currentPreset() const override;
    uint32_t storedPresetMask() const override;
    uint32_t liveValue(uint8_t pipe, uint32_t index) override;
    QSharedPointer<HeapPipes> readPreset(uint8_t selector, int32_t *result) override;
    QString presetDescription(uint8_t selector) override;
    bool readPresetPortNames(QString names[32], uint8_t selector) override;
    Annotations readAnnotations(uint8_t selector) override;
    bool setDefaultPortNames(const QString names[32]) override;
    bool setPresetPortName(int group, uint8_t port, const QString &name) override;
    QString presetPortName(int group, uint8_t port) const override;
    QString defaultPortName(int group, uint8_t port) const override;
    void defaultPortNames(QString names[32]) const override;
    bool writeAnnotations(const Annotations &annotations) override;
    Annotations annotations() const override;

private:
    void log(const QString &call) const { calls.append(call); }
};
