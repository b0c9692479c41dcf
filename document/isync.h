#pragma once

// The narrow view of the connected hub that the document side uses: capability and status
// questions, reading presets and their metadata, writing port names and comments, and the bracket
// around an update the document applies on the hub's behalf. The device library's hub mirror
// implements it (ZentrelSync); DummySync and ReplacePresetStagingSync (dummysync.h) stand for no
// hub. Users never own the mirror's face. The destructor is protected and not virtual: an
// implementation is always destroyed as its own type (a QSharedPointer made from the concrete
// pointer does so). GUI thread only.
//
// Groups are 0 for inputs and 1 for outputs; ports 0-15. Port-name arrays hold 32 names, the 16
// inputs first.

#include "document/annotationcodec.h"

#include <QSharedPointer>
#include <QString>

#include <cstdint>

class HeapPipes;

class ISync
{
public:
    // Capability bits of hasCapability.
    enum Capability : uint32_t {
        CAPABILITY_ANNOTATIONS = 0x08, // the hub stores a preset's comments
    };
    // Bits of beginUpdate's change mask.
    enum UpdateChange : uint32_t {
        UPDATE_PRESET_CHANGED = 0x01, // the hub switched presets meanwhile
        UPDATE_PIPES_CHANGED = 0x02,  // pipes were changed on the hub
    };

    // Whether any bit of the mask is among the hub's capabilities.
    virtual bool hasCapability(uint32_t mask) const = 0;
    // Opens an update: tells the hub the editor is updating, pauses the monitor after one pass and
    // answers that pass's change mask. Every beginUpdate is followed by one endUpdate.
    virtual uint32_t beginUpdate() = 0;
    virtual void endUpdate() = 0;
    // The document mirrors the hub (syncing or in sync).
    virtual bool isInSync() const = 0;
    virtual uint8_t currentPreset() const = 0;
    // Bit n: preset slot n holds a stored preset.
    virtual uint32_t storedPresetMask() const = 0;
    virtual uint32_t liveValue(uint8_t pipe, uint32_t index) = 0;
    // A preset read from the hub (selector 255: the active one), null on failure with the hub's
    // result code in *result where the implementation has one.
    virtual QSharedPointer<HeapPipes> readPreset(uint8_t selector, int32_t *result) = 0;
    virtual QString presetDescription(uint8_t selector) = 0;
    virtual bool readPresetPortNames(QString names[32], uint8_t selector) = 0;
    virtual Annotations readAnnotations(uint8_t selector) = 0;
    virtual bool setDefaultPortNames(const QString names[32]) = 0;
    virtual bool setPresetPortName(int group, uint8_t port, const QString &name) = 0;
    // The mirror's copies; they send nothing. Empty outside groups 0-1 and ports 0-15.
    virtual QString presetPortName(int group, uint8_t port) const = 0;
    virtual QString defaultPortName(int group, uint8_t port) const = 0;
    // Fills the 32 default names; an implementation without names leaves the array as it is.
    virtual void defaultPortNames(QString names[32]) const = 0;
    // Writes the whole comment map of the active preset; false when not written.
    virtual bool writeAnnotations(const Annotations &annotations) = 0;
    virtual Annotations annotations() const = 0;

protected:
    ISync() = default;
    ISync(const ISync &) = default;
    ISync &operator=(const ISync &) = default;
    ~ISync() = default;
};
