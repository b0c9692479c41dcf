// Service requests over TLS to the fake account service, whose certificates the test CA issues:
// without the CA in the program's bundle the server is not trusted (the system's trust does not
// know the test CA), with it as "ca-bundle.crt" beside the program the request goes through, and a
// certificate for another name fails even with the CA trusted. The bundle files are removed again.

#include "account/servicerequest.h"

#include "account/accountlog.h"
#include "account/operationerror.h"

#include "support/account/fakeaccount.h"
#include "support/accountlogcapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using namespace ztaccount;
using zttest::FakeAccountService;

QString programDirectory()
{
    // `/proc/self/exe` is a link to the running test program, so its target's directory is where
    // the bundle files are placed.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
}

// A file written beside the program for the life of the object.
class BundleFile
{
public:
    // `cleanPath` resolves the `..` in relative paths such as `../Resources/ca-bundle.crt` to a
    // directory beside the program's own.
    BundleFile(const QString &relative, const std::string &source)
        : m_path(QDir::cleanPath(programDirectory() + QLatin1Char('/') + relative))
    {
        // The parent is created for the `..` locations, and any old file is removed because
        // QFile::copy does not overwrite an existing destination.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QFile::remove(m_path);
        m_ok = QFile::copy(QString::fromStdString(source), m_path);
    }
    // Removing the file on destruction leaves no bundle behind, which the next test's SetUp
    // requires.
    ~BundleFile() { QFile::remove(m_path); }
    bool ok() const { return m_ok; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    bool m_ok = false;
};

class ServiceTlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(authority.isValid()) << authority.error();
        ASSERT_TRUE(fake.isRunning());
        // A bundle left over from an earlier test would make the untrusted case go through, so
        // none may be found at the start.
        ASSERT_TRUE(serviceCaBundleFile().isEmpty()) << serviceCaBundleFile().toStdString();
        ASSERT_EQ(fake.issuerUrl().rfind("https://127.0.0.1:", 0), 0u);
    }

    ServiceResponse discovery()
    {
        // Discovery of the fake issuer is the request used to probe TLS; 15 is passed as the last
        // argument of each request.
        return sendServiceRequest(QString::fromStdString(fake.issuerUrl()) + "/.well-known/openid-configuration",
            QStringLiteral("GET"), QByteArray(), QString(), QString(), QString(), 15);
    }

    // The reason of the last "http.completed" of a request made with the log on.
    QString failureReason()
    {
        AccountLogCapture capture;
        capture.start();
        const ServiceResponse response = discovery();
        // A status of 0 means no HTTP response came back, which is expected when the TLS handshake
        // fails.
        EXPECT_EQ(response.status, 0);
        QString reason;
        // The loop keeps overwriting `reason`, so the last completed request's reason is the one
        // returned.
        for (const QJsonObject &event : capture.events()) {
            if (event.value(QStringLiteral("event")) == QJsonValue(QStringLiteral("http.completed")))
                reason = event.value(QStringLiteral("reason")).toString();
        }
        return reason;
    }

    zttest::TestCertificateAuthority authority;
    FakeAccountService fake{FakeAccountService::Transport::Tls, &authority};
};

TEST_F(ServiceTlsTest, UntrustedCertificateFailsVerification)
{
    EXPECT_EQ(failureReason(), QStringLiteral("tls_verification_failure"));
    // The handshake fails before any request reaches the fake, so it records none.
    EXPECT_EQ(fake.requests().size(), 0u);

    zttest::TestCertificateAuthority other("Another Test CA");
    // A bundle holding an unrelated CA is found and loaded but does not vouch for the server, so
    // verification still fails.
    BundleFile bundle(QStringLiteral("ca-bundle.crt"), other.caCertificatePath());
    ASSERT_TRUE(bundle.ok());
    EXPECT_EQ(failureReason(), QStringLiteral("tls_verification_failure"));
    const ServiceResponse response = discovery();
    EXPECT_EQ(response.message,
        QStringLiteral("Could not reach the account service at %1. Check the service and network connection.")
            .arg(QString::fromStdString(fake.issuerUrl())));
}

TEST_F(ServiceTlsTest, BundleBesideTheProgramIsTrusted)
{
    // Each location is tried alone, since each BundleFile removes its file at the end of its
    // iteration before the next one is written.
    for (const char *relative :
        {"ca-bundle.crt", "../Resources/ca-bundle.crt", "../share/doc/zentrel-editor/ca-bundle.crt"}) {
        SCOPED_TRACE(relative);
        BundleFile bundle(QLatin1String(relative), authority.caCertificatePath());
        ASSERT_TRUE(bundle.ok());
        EXPECT_EQ(QFileInfo(serviceCaBundleFile()).canonicalFilePath(), QFileInfo(bundle.path()).canonicalFilePath());
        const ServiceResponse response = discovery();
        EXPECT_EQ(response.status, 200) << response.message.toStdString();
        EXPECT_EQ(response.json.value(QStringLiteral("issuer")).toString(), QString::fromStdString(fake.issuerUrl()));
    }
    // One successful discovery request per location, three in all.
    EXPECT_EQ(fake.requestCount("/.well-known/openid-configuration"), 3);
}

TEST_F(ServiceTlsTest, FirstBundleWinsAndAnUnreadableOneIsATrustFailure)
{
    // A valid bundle sits at a later location while an unreadable one sits beside the program; the
    // beside-the-program file is chosen, and its failure to load is reported rather than passed
    // over for the later one.
    BundleFile later(QStringLiteral("../Resources/ca-bundle.crt"), authority.caCertificatePath());
    QFile broken(programDirectory() + QStringLiteral("/ca-bundle.crt"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a certificate\n");
    broken.close();
    EXPECT_EQ(serviceCaBundleFile(), broken.fileName());
    const QString reason = failureReason();
    // This file is not a BundleFile, so it is removed by hand once the reason has been captured.
    broken.remove();
    EXPECT_EQ(reason, QStringLiteral("tls_trust_loading_failure"));
}

TEST_F(ServiceTlsTest, HostNameIsChecked)
{
    zttest::TestCertificateAuthority named;
    BundleFile bundle(QStringLiteral("ca-bundle.crt"), named.caCertificatePath());
    // The certificate chains to the CA that is now trusted but names only `elsewhere.example`, so
    // the name check is what stops the request.
    const zttest::PemPair pair = named.issueServerCertificate("elsewhere", {"DNS:elsewhere.example"});
    auto server = zttest::makeTlsServer(pair);
    ASSERT_TRUE(server);
    server->Get("/x", [](const httplib::Request &, httplib::Response &response) {
        response.set_content("{}", "application/json");
    });
    zttest::ServerThread thread(*server);
    const ServiceResponse response = sendServiceRequest(QString::fromStdString(thread.baseUrl()) + "/x",
        QStringLiteral("GET"), QByteArray(), QString(), QString(), QString(), 15);
    // A status of 0 means the request got no HTTP response, so the handler's `{}` was never
    // returned.
    EXPECT_EQ(response.status, 0);
}

} // namespace
