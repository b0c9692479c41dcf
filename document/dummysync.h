#pragma once

// The ISync of a document with no hub behind it: no capability, never in sync, preset 0, no stored
// slots, null read-backs and empty names; every write reports failure and sends nothing.
// DummySync serves documents built while loading files and other temporary models;
// ReplacePresetStagingSync serves the staging document of a whole-preset replacement and differs
// only in answering a read-back's result code with 0. GUI thread only.

#include "document/isync.h"

// The shared answers of both; not used on its own.
class DetachedSync : public ISync
{
public:
    bool hasCapability(uint32_t mask) const override;
    uint32_t beginUpdate() override;
    void endUpdate() override;
    bool isInSync() const override;
    uint8_t currentPreset() const override;
    uint32_t storedPresetMask() const override;
    uint32_t liveValue(uint8_t pipe, uint32_t index) override;
    // Null; *result is left untouched.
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

protected:
    DetachedSync() = default;
    ~DetachedSync() = default;
};

class DummySync final : public DetachedSync
{
public:
    DummySync() = default;
    ~DummySync() = default;
};

class ReplacePresetStagingSync final : public DetachedSync
{
public:
    ReplacePresetStagingSync() = default;
    ~ReplacePresetStagingSync() = default;

    // Null, with *result (may be null) set to 0.
    QSharedPointer<HeapPipes> readPreset(uint8_t selector, int32_t *result) override;
};
