#pragma once

// One HTTP(S) download run on a thread pool: the firmware update's (and later the update
// checks') way to fetch a file. run() does the whole transfer on the pool thread with its own
// network manager and event loop; the signals cross to their receivers queued.
//
// After finished() the error code is 0 on success, the network layer's error number for a failed
// transfer, or the HTTP status for an answer that is not 2xx; the bytes are kept only for a 2xx
// answer. cancel() sets the code 7 under the task's mutex: a task cancelled before its transfer
// begins sends no request and finishes at once, a running transfer is aborted within
// kCancelPollMs, and the transfer's own outcome never replaces a code cancel set.
//
// Not auto-deleted: the owner keeps the task until waitForDone() has returned.

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QSemaphore>
#include <QString>
#include <QUrl>

#include <atomic>

// An announced firmware: its version text, where to download it, and the SHA-256 of the file as
// lower-case hexadecimal text.
struct online_version_t
{
    QString version;
    QString url;
    QString sha256;
};

class WebGetTask : public QObject, public QRunnable
{
    Q_OBJECT

public:
    static constexpr int kCancelled = 7;
    static constexpr int kCancelPollMs = 50;

    explicit WebGetTask(const QUrl &address, QObject *parent = nullptr);
    ~WebGetTask() override;

    void run() override;

    int errorCode() const;
    QByteArray data() const;
    QUrl address() const { return m_address; }
    // Blocks until run() has returned; at once when it never started.
    void waitForDone();
    // Hands the task to the global thread pool.
    void start();

public slots:
    void cancel();

signals:
    void finished();
    void progressMaximumChanged(int maximum);
    void progressChanged(int progress);

private:
    // Sets the code unless cancel set one first.
    void setOutcome(int code, const QByteArray &bytes);

    const QUrl m_address;
    mutable QMutex m_mutex;
    int m_errorCode = 0;
    bool m_cancelled = false;
    QByteArray m_data;
    std::atomic<bool> m_started{false};
    QSemaphore m_done;
};
