#pragma once

// The hub memory backup file (".ztd") over a QIODevice: one big-endian QDataStream
//
//   u32 magic "VNKD", u16 format version V, u8 hold action, u8 button ports, QByteArray custom
//   message (null when none), u8 program-change channel, u8 program-change port,
//   [V >= 263: u8 initial preset, u8 last stored preset], [V >= 272: u16 USB vendor, u16 product],
//   [V >= 264: QString device name, 32 QString default port names],
//   u32 preset count P (1..8), P x {QString description, [V >= 264: 32 QString port names],
//   [V >= 276: QByteArray comment blob], rows, pipes and mappings as the row table writes them},
//   u32 microtuning count M (1..16), M x {QString name, QString values as microtuning text},
//
// followed by the Fletcher-16 of every byte before it, second sum first. Files are outside input:
// every count is checked before anything is allocated (a preset's description and the port names
// within the preset file's limits), every read stays inside the file, and an
// image read from a file is valid only when the whole file parsed and its checksum holds.
//
// The main window derives from this and adds the restore onto the hub. GUI thread (the row
// table is a GUI-thread class).

#include "device/izentrelmemoryhandler.h"
#include "device/zentrelmemory.h"

#include <cstdint>

class ZentrelMemoryHandler : public IZentrelMemoryHandler
{
public:
    static constexpr uint32_t kMagic = 0x564E4B44; // "VNKD"
    static constexpr uint16_t kFormatVersion = 278; // the newest layout, the one a file's image carries
    static constexpr uint32_t kMaxPresets = 8;
    static constexpr uint32_t kMaxMicrotunings = 16;
    static constexpr uint32_t kCommentLimit = 1024; // bytes of one preset's comment blob

    bool exportMemory(QIODevice *device, const ZentrelMemory &image) override;
    ZentrelMemory importMemory(QIODevice *device) override;
    // importMemory, with the reason in *error when the file holds a description or a port name
    // beyond the preset file's limits (empty for any other failure).
    ZentrelMemory readMemoryFile(QIODevice *device, QString *error);
};

// The file's bytes for an image; empty when the image is not valid or a preset body could not be
// written.
QByteArray encodeMemoryFile(const ZentrelMemory &image);
// The image of a file's bytes; valid only for a whole, uncorrupted file. A preset description or a
// port name beyond the preset file's limits (presetstream.h) refuses the file from its count alone,
// before it is read, with "<Preset n | Default port names>: <reason>" in *error; any other failure
// leaves *error empty.
ZentrelMemory decodeMemoryFile(const QByteArray &bytes, QString *error = nullptr);
