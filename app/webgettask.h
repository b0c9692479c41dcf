#pragma once

// One HTTP(S) download run on the global thread pool, the whole body kept in memory: the update
// check's version document (CheckForUpdatesTask, at most 1 MiB), the firmware image of the automatic
// firmware update (at most kMaxFirmwareDownloadBytes, 16 MiB) and the controller catalog's release
// file (64 MiB). Every one of them sets its maxSize: the body is outside input. run() performs the transfer with cpp-httplib on
// the pool thread; the signals cross to their receivers queued.
//
// After finished() the result is read through error(), failure(), data(), upToDate() and
// lastModified():
// error() is 0 on success, the HTTP client's error code (1 unknown, 2 connection, 3 bind, 4 read,
// 5 write, 6 too many redirects or a redirect that is not followed, 7 cancelled, 8 TLS connection,
// 9 CA bundle not loadable, 10 server certificate or host name not verified, 11 multipart, 12
// decompression, 13 connection time-out) or the HTTP status of a final answer outside 200..299; the
// body is kept only for a 2xx answer. failure() says why for the user: the cause the HTTP client
// knows (the host not found, the connection refused, no answer within the time-out, the
// certificate refused) or the status, with the origin of the address that failed (after redirects,
// the last one). cancel() stores 7 under the task's mutex, and no later
// outcome replaces it: a task cancelled before it starts sends nothing, a running transfer is
// aborted at once (its socket is shut down) or at the next callback.
//
// Redirects are followed by the task itself, a new connection per hop, at most kMaxRedirects; an
// https download is never followed to plain http. Certificates and host names are always checked,
// against the CA bundle the main window keeps when it names a file (caBundlePath()), else against
// the system's trust store.
//
// Release-asset mode (the catalog's download from its code-hosting service) adds "Cache-Control:
// no-cache", logs a warning line for every 403 answer, and retries a rate-limited 403 (no
// Retry-After, X-RateLimit-Remaining "0") once at once. A 2xx answer whose Last-Modified is not
// newer than knownTimestamp() ends without its body, upToDate() set and error() 0. With maxSize()
// set, a body (or an announced Content-Length) over it ends with 7.
//
// Progress is in bytes of the current 2xx answer: progressMaximumChanged(length) then
// progressChanged(0) once per answer whose length is announced, then progressChanged(received);
// without a Content-Length no progress is signalled. Values are truncated to int.
//
// Not auto-deleted: the owner keeps the task, and its destructor waits until a started run has
// ended. GUI thread for everything but run().

#include "netfailure/transportfailure.h"

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QUrl>
#include <QWaitCondition>

#include <chrono>

// An announced release of one component (the editor, the firmware, the bootloader): its version
// text (empty when none is known), whether it is required (offered whenever the installed version
// differs), a note nothing fills yet, where to download it, and the SHA-256 of the file as
// lower-case hexadecimal text.
struct online_version_t
{
    QString version;
    bool important = false;
    QString note;
    QString url;
    QString sha256;
};

// Time-outs of one download. A task with a size limit uses the limited ones (15 s to connect and
// between reads), any other the HTTP client's own (300 s to connect, 5 s between reads and
// writes). Process-wide; tests shorten them.
struct WebGetTimeouts
{
    std::chrono::milliseconds connect{300000};
    std::chrono::milliseconds read{5000};
    std::chrono::milliseconds write{5000};
};
WebGetTimeouts webGetTimeouts(bool sizeLimited);
void setWebGetTimeouts(bool sizeLimited, const WebGetTimeouts &timeouts);

class WebGetTask : public QObject, public QRunnable
{
    Q_OBJECT

public:
    static constexpr int kCancelled = 7;
    static constexpr int kTooManyRedirects = 6;
    static constexpr int kMaxRedirects = 20;

    // The CA bundle is the main window's (caBundlePath()) as it is now.
    explicit WebGetTask(const QUrl &url, QObject *parent = nullptr);
    ~WebGetTask() override;

    // Set between construction and start.
    void setReleaseAsset(bool on);
    void setMaxSize(qint64 bytes); // 0: no limit
    void setKnownTimestamp(const QDateTime &time);
    void setCaBundlePath(const QString &path); // empty: the system's trust store

    QUrl url() const { return m_url; }
    bool releaseAsset() const;
    qint64 maxSize() const;
    QDateTime knownTimestamp() const;

    // Results, read after finished().
    int error() const;
    TransportFailure failure() const;
    QByteArray data() const;
    bool upToDate() const;
    QByteArray lastModified() const;

    void run() override;
    // Hands the task to the global thread pool.
    void start();
    // Blocks until a started run has ended; at once when the task never started.
    void waitForDone();

public slots:
    void cancel();

signals:
    void finished();
    void progressMaximumChanged(int maximum);
    void progressChanged(int progress);

private:
    struct Answer;
    // One GET of the address with its redirects; the final answer.
    Answer fetch(const WebGetTimeouts &timeouts);
    // One request to one address.
    Answer request(const QUrl &address, const WebGetTimeouts &timeouts);
    void adoptSocket(int socket);
    void releaseSocket();

    const QUrl m_url;
    QString m_caBundlePath;
    bool m_started = false;

    mutable QMutex m_mutex;
    QWaitCondition m_doneCondition;
    bool m_done = false;
    QByteArray m_data;
    QByteArray m_lastModified;
    bool m_releaseAsset = false;
    qint64 m_maxSize = 0;
    QDateTime m_knownTimestamp;
    bool m_upToDate = false;
    int m_error = 0;
    TransportFailure m_failure;
    int m_socket = -1; // a duplicate of the open connection's socket, shut down by cancel()
};

// The update check's download of the version and news document.
class CheckForUpdatesTask : public WebGetTask
{
    Q_OBJECT

public:
    // The document is a few kilobytes; the whole of it is kept in the settings.
    static constexpr qint64 kMaxDocumentBytes = 1024 * 1024;

    // The build's version-document address (defaultServiceAddresses()).
    explicit CheckForUpdatesTask(QObject *parent = nullptr);
    // Another address: the one a seam factory was handed, or a test's fake.
    explicit CheckForUpdatesTask(const QUrl &versionDocument, QObject *parent = nullptr);
};
