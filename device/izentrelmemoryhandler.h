#pragma once

// How a hub memory image becomes a backup file and goes back onto a hub, as the firmware
// flasher needs it around an update. The main window implements it (its backup file format and
// its reload after a restore); the flasher calls it. GUI thread.

class QIODevice;
class ZentrelMemory; // device/zentrelmemory.h
class ZentrelSync;

class IZentrelMemoryHandler
{
public:
    virtual ~IZentrelMemoryHandler() = default;

    // Writes the image to the device as a backup file stream; false when it could not.
    virtual bool exportMemory(QIODevice *device, const ZentrelMemory &image) = 0;
    // Reads a backup file stream; the image's valid flag tells whether it could (its presets in
    // the current preset format).
    virtual ZentrelMemory importMemory(QIODevice *device) = 0;
    // Writes the image to the hub the mirror is connected to and reloads the window from it;
    // 0, or the mask of what could not be written.
    virtual int restoreMemory(const ZentrelMemory &image, ZentrelSync *sync) = 0;
};
