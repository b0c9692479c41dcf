#pragma once

// Every time-out and pause of the hub link, in milliseconds, in one place. The link's code reads
// the current values at the moment it waits, so a test can shorten them before it starts the
// objects under test. Thread-safe: read from the reader threads, written by tests.

struct DeviceTimeouts
{
    int serialIoMs = 5000;   // one blocking read or write of bytes on a port (frames, resync)
    int readerWaitMs = 100;  // one wait of a transport's reader thread for received bytes
    int readerRetryMs = 50;  // pause of the reader thread while its port is closed, gone or failing
};

DeviceTimeouts deviceTimeouts();
void setDeviceTimeouts(const DeviceTimeouts &timeouts);

// Replaces the time-outs for the life of the object and puts the previous ones back (tests).
class ScopedDeviceTimeouts
{
public:
    explicit ScopedDeviceTimeouts(const DeviceTimeouts &timeouts);
    ~ScopedDeviceTimeouts();
    ScopedDeviceTimeouts(const ScopedDeviceTimeouts &) = delete;
    ScopedDeviceTimeouts &operator=(const ScopedDeviceTimeouts &) = delete;

private:
    DeviceTimeouts m_previous;
};
