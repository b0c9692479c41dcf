// The causes of a failed request and the sentence the user reads: cpp-httplib's errors told apart
// (a connection failure by a look-up of the host, a read failure by the time it took), the status of
// an answer not taken, and the words of each, with the service's address.

#include "netfailure/failuretext.h"
#include "netfailure/transportfailure.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

// The origin given to every call below; each expected sentence quotes it verbatim, so changing it
// means changing every sentence.
const std::string kOrigin = "https://loomcrate.example";

// The host look-up answers `resolves` while it lives.
class ScopedLookup
{
public:
    // setHostLookup installs a lookup that ignores the host name and answers `resolves`, and hands
    // back the lookup it replaced, which is kept to restore later.
    explicit ScopedLookup(bool resolves)
        : m_previous(setHostLookup([resolves](const std::string &) { return resolves; }))
    {
    }
    // Puts the previous lookup back, so the next case, or the last test's check of the system
    // lookup, sees what was there before.
    ~ScopedLookup() { setHostLookup(std::move(m_previous)); }

private:
    HostLookup m_previous;
};

TEST(TransportFailure, TheHttpClientsErrorsAreToldApart)
{
    struct Case
    {
        const char *name;
        int error;
        bool resolves;
        milliseconds elapsed;
        TransportFailure::Kind kind;
        milliseconds waited;
        const char *sentence;
    };
    // The same code 2 becomes Refused when the host resolves and HostNotFound when it does not.
    // Code 4 after 30000 ms, the read limit, is NoAnswer with waited 30000, but after only 20 ms
    // it is ConnectionLost with waited 0. Both "None" rows give an empty sentence.
    const Case cases[] = {
        {"success", 0, true, milliseconds(1), TransportFailure::None, milliseconds(0), ""},
        {"cancelled", 7, true, milliseconds(1), TransportFailure::None, milliseconds(0), ""},
        {"refused", 2, true, milliseconds(1), TransportFailure::Refused, milliseconds(0),
         "Could not reach Loomcrate at https://loomcrate.example: the connection was refused."},
        {"host not found", 2, false, milliseconds(1), TransportFailure::HostNotFound, milliseconds(0),
         "Could not reach Loomcrate at https://loomcrate.example: the host was not found."},
        {"connect time-out", 13, true, milliseconds(15000), TransportFailure::NoAnswer, milliseconds(15000),
         "Could not reach Loomcrate at https://loomcrate.example: no answer within 15 s."},
        {"read time-out", 4, true, milliseconds(30000), TransportFailure::NoAnswer, milliseconds(30000),
         "Could not reach Loomcrate at https://loomcrate.example: no answer within 30 s."},
        {"closed early", 4, true, milliseconds(20), TransportFailure::ConnectionLost, milliseconds(0),
         "Could not reach Loomcrate at https://loomcrate.example: the connection was closed before the answer was "
         "complete."},
        {"certificate", 10, true, milliseconds(1), TransportFailure::CertificateRefused, milliseconds(0),
         "Could not reach Loomcrate at https://loomcrate.example: its certificate was refused."},
        {"handshake", 8, true, milliseconds(1), TransportFailure::SecureConnection, milliseconds(0),
         "Could not reach Loomcrate at https://loomcrate.example: the secure connection could not be set up."},
        {"trust", 9, true, milliseconds(1), TransportFailure::TrustUnreadable, milliseconds(0),
         "Could not reach Loomcrate at https://loomcrate.example: the certificate authorities could not be loaded."},
        {"redirects", 6, true, milliseconds(1), TransportFailure::Other, milliseconds(0),
         "Could not reach Loomcrate at https://loomcrate.example."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLookup lookup(c.resolves);
        // The fourth and fifth arguments are the two limits; the connect and read time-out rows
        // reach exactly 15000 and 30000, and `waited` comes out at that same value.
        const TransportFailure failure =
            transportFailure(c.error, kOrigin, "loomcrate.example", milliseconds(15000), milliseconds(30000), c.elapsed);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.waited, c.waited);
        // isFailure is expected to be true for every kind except None.
        EXPECT_EQ(failure.isFailure(), c.kind != TransportFailure::None);
        EXPECT_EQ(failureText(QStringLiteral("Loomcrate"), failure).toStdString(), c.sentence);
    }
}

TEST(TransportFailure, StatusesAndShortTimeOutsAsTheUserReadsThem)
{
    // The service name is capitalised when it starts the sentence: "the update service" becomes
    // "The update service".
    EXPECT_EQ(failureText(QStringLiteral("the update service"), statusFailure(503, kOrigin)),
              QStringLiteral("The update service at https://loomcrate.example answered with HTTP status 503."));
    // Built by hand to show a wait under one second: 250 ms keeps its unit, while 15000 and 30000
    // above read as 15 s and 30 s.
    TransportFailure quick;
    quick.kind = TransportFailure::NoAnswer;
    quick.waited = milliseconds(250);
    quick.origin = kOrigin;
    EXPECT_EQ(failureText(QStringLiteral("Loomcrate"), quick),
              QStringLiteral("Could not reach Loomcrate at https://loomcrate.example: no answer within 250 ms."));
    // The bare prefix, with no colon, cause or final full stop.
    EXPECT_EQ(unreachableText(QStringLiteral("the account service"), QStringLiteral("https://a.example")),
              QStringLiteral("Could not reach the account service at https://a.example"));
}

TEST(TransportFailure, OriginsAndTheSystemsLookUp)
{
    // Scheme, host and any explicit port are kept; path and query are dropped, and an IPv6 host
    // keeps its brackets.
    EXPECT_EQ(serviceOrigin(QUrl(QStringLiteral("https://host.example/path?q=1"))), QStringLiteral("https://host.example"));
    EXPECT_EQ(serviceOrigin(QUrl(QStringLiteral("http://127.0.0.1:8080/a"))), QStringLiteral("http://127.0.0.1:8080"));
    EXPECT_EQ(serviceOrigin(QUrl(QStringLiteral("https://[::1]:8443/"))), QStringLiteral("https://[::1]:8443"));
    // Without a look-up of the test's own, the system's: an address literal always resolves.
    EXPECT_TRUE(hostResolves("127.0.0.1"));
    // Once a test lookup is installed it is consulted instead of the system's, so even the address
    // literal fails.
    ScopedLookup none(false);
    EXPECT_FALSE(hostResolves("127.0.0.1"));
}

} // namespace
