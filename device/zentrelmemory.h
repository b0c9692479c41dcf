#pragma once

// The image of a hub's entire memory: every preset with its description, port names and
// comments, the microtunings, the global settings, the device name and the default port names.
// The hub mirror fills it from a connected hub and writes it back, the window keeps it in backup
// files, and the flasher holds one across a firmware update.
//
// A value type: a copy is a deep copy, with its own settings block and its own preset stores, so
// changing one image never shows in another. GUI thread.

#include "device/devicerecord.h"
#include "document/annotationcodec.h"
#include "pipecore/heappipes.h"

#include <QString>

#include <cstdint>
#include <QSharedPointer>
#include <vector>

// A new store holding the same pipe slots, pipeline heads, mapping records and key heads.
QSharedPointer<HeapPipes> cloneHeapPipes(const HeapPipes &source);

class ZentrelMemory
{
public:
    struct Preset
    {
        QSharedPointer<HeapPipes> pipes; // may be null
        QString description;
        QString portNames[DeviceRecord::PORT_NAME_COUNT];
        Annotations annotations;

        Preset() = default;
        // Copies clone the store; moves take it over.
        Preset(const Preset &other);
        Preset &operator=(const Preset &other);
        Preset(Preset &&other) noexcept = default;
        Preset &operator=(Preset &&other) noexcept = default;
    };

    struct Microtuning
    {
        std::vector<float> values;
        QString name;

        bool operator==(const Microtuning &other) const = default;
    };

    ZentrelMemory() = default;

    uint8_t valid = 0; // 1 when the image holds a hub's contents
    std::vector<Preset> presets;
    std::vector<Microtuning> microtunings;
    DeviceSettings settings;
    QString deviceName;
    QString defaultPortNames[DeviceRecord::PORT_NAME_COUNT];
    uint16_t presetFormat = 0; // binary preset format of the hub's firmware; 0 older than all
};
