#pragma once

// A certificate authority made at test time, for the fake HTTPS services on 127.0.0.1: its key
// and self-signed certificate, and server certificates it issues, written as PEM files into a
// private temporary folder that goes with the object. The client under test is handed
// caCertificatePath() as its CA bundle; certificate and host-name checks stay on. Made with
// OpenSSL 3 (EC P-256 keys, SHA-256 signatures).
//
// ServerThread runs a cpp-httplib server (plain or TLS) on 127.0.0.1 at a free port on a thread
// of its own, from construction until destruction; register the routes before starting it.

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zttest {

// A key and certificate pair as PEM files.
struct PemPair
{
    std::string certificatePath;
    std::string keyPath;
};

class TestCertificateAuthority
{
public:
    // Makes the CA's key and certificate (valid from an hour ago for two days). On failure
    // isValid() is false and error() says why.
    explicit TestCertificateAuthority(const std::string &commonName = "Zentrel Test CA");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority &) = delete;
    TestCertificateAuthority &operator=(const TestCertificateAuthority &) = delete;

    bool isValid() const;
    const std::string &error() const { return m_error; }

    // The CA's certificate: the CA bundle to inject.
    const std::string &caCertificatePath() const { return m_ca.certificatePath; }
    // The private folder of the files (removed with the object).
    const std::string &directory() const { return m_directory; }

    // Issues a server certificate with its own key for the subject alternative names given in
    // OpenSSL's form ("IP:127.0.0.1", "DNS:localhost"); `name` names the two files. Empty paths
    // on failure.
    PemPair issueServerCertificate(const std::string &name = "server",
                                   const std::vector<std::string> &alternativeNames = {"IP:127.0.0.1"});

private:
    struct Keys;

    std::string m_directory;
    std::string m_error;
    PemPair m_ca;
    std::unique_ptr<Keys> m_keys;
    int m_serial = 1;
};

// A TLS server over the pair's files; null when they cannot be loaded.
std::unique_ptr<httplib::SSLServer> makeTlsServer(const PemPair &server);

class ServerThread
{
public:
    // Binds the server to 127.0.0.1 at a free port, without Nagle's algorithm on its connections,
    // and listens on a thread; port() is 0 when the bind failed. Returns once the server accepts
    // connections.
    explicit ServerThread(httplib::Server &server);
    // Stops the server and joins the thread.
    ~ServerThread();
    ServerThread(const ServerThread &) = delete;
    ServerThread &operator=(const ServerThread &) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" or "https://..." for a TLS server.
    std::string baseUrl() const;

private:
    httplib::Server &m_server;
    bool m_tls = false;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace zttest
