#pragma once

// A stand-in for the maker's telemetry collector on 127.0.0.1, plain http or https with a server
// certificate of the test CA. It takes POSTs at any path, logs each request (path, headers, body)
// and opens the body as the collector would: key headers unsealed with the test's private key
// (RSA-OAEP, SHA-256), events decrypted with their key (AES-128-CBC, IV first) and checked, so that
// tests see exactly what left the machine. It answers 200, 500 or holds the request until it is
// released (or the collector goes).
//
// TelemetryTestKey is the RSA-2048 key pair that tests make at run time and hand to the store as
// its public key; shared() makes one per process.

#include "testca.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zttest {

class TelemetryTestKey
{
public:
    TelemetryTestKey();
    ~TelemetryTestKey();
    TelemetryTestKey(const TelemetryTestKey &) = delete;
    TelemetryTestKey &operator=(const TelemetryTestKey &) = delete;

    static const TelemetryTestKey &shared();

    bool isValid() const { return !m_publicKey.empty(); }
    // PKCS#1 RSAPublicKey DER.
    const std::string &publicKeyDer() const { return m_publicKey; }
    // The 16-byte key inside a sealed key; empty when it does not unseal.
    std::string unseal(const std::string &sealed) const;

private:
    struct Key;
    std::unique_ptr<Key> m_key;
    std::string m_publicKey;
};

// One event of a body as the collector opened it.
struct CollectedEvent
{
    size_t keyIndex = 0;   // of the key header in effect (index into CollectedUpload::keys)
    size_t size = 0;       // encrypted bytes
    std::string json;      // the decrypted text; empty when it did not decrypt
    nlohmann::ordered_json value; // parsed, keys in the order written (null when not JSON)
};

struct CollectedUpload
{
    bool readable = false;
    std::vector<std::string> problems; // every rule the body broke
    std::vector<std::string> keys;     // the unsealed keys, in header order
    std::vector<size_t> sealedSizes;   // of each key header's sealed key
    std::vector<CollectedEvent> events;
    // Body order: 'k' for a key header, 'e' for an event.
    std::string layout;
};

// Opens a body with the private key: checks the lengths, every event's size (16-byte IV, whole
// blocks, padding) and that each decrypts under its key with valid padding to one JSON object.
CollectedUpload openTelemetryUpload(const std::string &body, const TelemetryTestKey &key);

struct CollectorRequest
{
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
    int status = 0; // what the collector answered; 0 while held or when the client had gone
    CollectedUpload upload;

    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
};

class FakeTelemetryCollector
{
public:
    enum class Transport { Plain, Tls };
    enum class Answer { Ok, ServerError, Hold };

    // Tls needs the authority that issues the server's certificate for 127.0.0.1. The key opens
    // the bodies (null: they are logged unopened).
    FakeTelemetryCollector(Transport transport, TestCertificateAuthority *authority, const TelemetryTestKey *key);
    // Releases held requests, stops the server and joins its thread.
    ~FakeTelemetryCollector();
    FakeTelemetryCollector(const FakeTelemetryCollector &) = delete;
    FakeTelemetryCollector &operator=(const FakeTelemetryCollector &) = delete;

    bool isRunning() const { return m_thread && m_thread->port() > 0; }
    std::string baseUrl() const;

    // How later requests are answered (held ones wait for release, then answer 200).
    void setAnswer(Answer answer);
    void releaseHeld();
    int heldCount() const;

    std::vector<CollectorRequest> requests() const;
    int requestCount() const;
    // Every event of every request answered 200, in arrival order.
    std::vector<CollectedEvent> acceptedEvents() const;
    // Waits until that many requests have arrived (held ones count); false after the time-out.
    bool waitForRequests(int count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    void clearRequests();

private:
    void handle(const httplib::Request &request, httplib::Response &response);

    const TelemetryTestKey *m_key;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Answer m_answer = Answer::Ok;
    int m_held = 0;
    unsigned m_releaseGeneration = 0;
    bool m_stopping = false;
    std::vector<CollectorRequest> m_requests;

    std::unique_ptr<httplib::Server> m_server;
    std::unique_ptr<ServerThread> m_thread;
};

} // namespace zttest
