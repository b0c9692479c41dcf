#pragma once

// Every time-out and pause of the hub link, in milliseconds, in one place. The link's code reads
// the current values at the moment it waits, so a test can shorten them before it starts the
// objects under test. Thread-safe: read from the reader threads, written by tests.

struct DeviceTimeouts
{
    int serialIoMs = 5000;   // one blocking read or write of bytes on a port (frames, resync)
    int readerWaitMs = 100;  // one wait of a transport's reader thread for received bytes
    int readerRetryMs = 50;  // pause of the reader thread while its port is closed, gone or failing

    // The hub mirror's requests: how long one try waits for its answer, and how often a failed
    // try is tried again (each failed try is followed by a resync of the link).
    int requestMs = 1000;       // a standard request
    int slowRequestMs = 4000;   // requests the hub needs long for (store, commit, bracket values)
    int pingMs = 100;           // the ping's Handshake
    int monitorValueMs = 50;    // the monitor pass's read of the active preset
    int monitorDataMs = 100;    // the monitor pass's reads of changed pipes and probe data
    int requestRetries = 2;     // tries after the first
    int eventSliceMs = 10;      // GUI events are processed this often while a request waits with them

    // The mirror's timers.
    int pingIntervalMs = 1000;     // the ping runs when no monitor pass completed for this long
    int monitorIntervalMs = 150;   // the pause between two monitor passes
    int monitorBurstMs = 30;       // ... while probe data arrives in full reads
    int monitorResumeMaxMs = 30;   // at most this until the pass after a monitor pause
    int learnPollMs = 10;          // the pause between two polls of MIDI learn

    // Firmware updates.
    int eraseWaitMs = 500;         // one of the twenty waits for the hub to confirm an erase
    int hubSearchMs = 60000;       // the flasher's search for a restarted hub
    int hubSearchPauseMs = 500;    // the pause between two searches

    // Hub discovery (ZentrelFinder), which reads a probed port itself.
    int probeAnswerMs = 8;   // the pause between a probe's Handshake and its one read of the answer
    int probeReplyMs = 2000; // how long one identifying request of a probe waits for its answer
    int probePollMs = 10;    // the longest a probe sleeps on its port before looking again
    int hubListRefreshMs = 1000; // the device-selection dialog's pause between two scans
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
