// The account's configuration: the service URLs derived from the built-in hosts, the account
// directory under the platform's data location, and the test hook.

#include "account/accountconfig.h"

#include "zentrelversion.h"

#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

using ztaccount::AccountConfig;

// Sets an environment variable for the scope's lifetime.
class ScopedEnvironment
{
public:
    // Records whether the variable was set and its old value before overwriting it, because
    // qgetenv answers an empty array both for an unset variable and for one set to empty, and the
    // destructor must tell these apart.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_previous(qgetenv(name))
    {
        qputenv(name, value);
    }
    // Puts back exactly what was there: the old value if the variable existed, otherwise it is
    // removed rather than left set to an empty value.
    ~ScopedEnvironment()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    // Kept as a pointer and not copied, so the name passed in must outlive the object; the tests
    // pass string literals.
    const char *m_name;
    bool m_had;
    QByteArray m_previous;
};

TEST(AccountConfig, ServiceUrlJoinsWithOneSlash)
{
    // Empty construction leaves every field empty, so only the hubUrl each case sets can reach the
    // result; the one config is reused and overwritten on each pass.
    AccountConfig config{AccountConfig::Empty{}};
    struct Case
    {
        const char *hubUrl;
        const char *expected;
    };
    const Case cases[] = {
        {"https://hub.example/zentrel/hub/", "https://hub.example/zentrel/hub/v1/logout"},
        {"https://hub.example/zentrel/hub", "https://hub.example/zentrel/hub/v1/logout"},
        {"https://hub.example/", "https://hub.example/v1/logout"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hubUrl);
        config.hubUrl = QString::fromLatin1(c.hubUrl);
        EXPECT_EQ(config.serviceUrl(QStringLiteral("/v1/logout")), QString::fromLatin1(c.expected));
    }
}

TEST(AccountConfig, BuiltInValuesDeriveFromTheHostsAndTheVersion)
{
    const AccountConfig config = AccountConfig::builtIn();
    EXPECT_EQ(config.editorVersion, QString::fromLatin1(kApplicationVersion));
    // The literal pins the version as well as its constant, so changing the version constant also
    // fails this test until it is updated here.
    EXPECT_EQ(config.editorVersion, QStringLiteral("1.17.0"));
    EXPECT_TRUE(config.hubUrl.endsWith(QStringLiteral("/zentrel/hub/")));
    EXPECT_TRUE(config.accountPageUrl.endsWith(QStringLiteral("/account/")));
    // The resource and the API base are the hub URL verbatim, trailing slash included.
    EXPECT_EQ(config.hubResource, config.hubUrl);
    EXPECT_EQ(config.hubApiBase, config.hubUrl);
    // The JWKS URL goes through the same one-slash join as any other service path.
    EXPECT_EQ(config.jwksUrl, config.serviceUrl(QStringLiteral("/.well-known/jwks.json")));
    EXPECT_TRUE(config.seerixEndpoint.endsWith(QStringLiteral("/zentrel/seerix/v1.17.0/mcp"))) << config.seerixEndpoint.toStdString();

    // Every service is https; the identity service has a host of its own, the account service and
    // its web page share one.
    const QUrl auth(config.authIssuer), hub(config.hubUrl), page(config.accountPageUrl), seerix(config.seerixEndpoint);
    for (const QUrl &url : {auth, hub, page, seerix}) {
        SCOPED_TRACE(url.toString().toStdString());
        EXPECT_TRUE(url.isValid());
        EXPECT_EQ(url.scheme(), QStringLiteral("https"));
        EXPECT_TRUE(url.userInfo().isEmpty());
    }
    // The issuer is a bare origin with no path.
    EXPECT_TRUE(auth.path().isEmpty());
    EXPECT_EQ(hub.host(), page.host());
    // The identity service's host differs from the hub's.
    EXPECT_NE(auth.host(), hub.host());
}

TEST(AccountConfig, UnconfiguredBuildsUsePlaceholdersUnderTheReservedDomain)
{
    // The test build is not configured for a deployment: every host is a placeholder.
    const AccountConfig config = AccountConfig::builtIn();
    for (const QString &text : {config.authIssuer, config.hubUrl, config.accountPageUrl, config.seerixEndpoint}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(QUrl(text).host().endsWith(QStringLiteral(".example")));
    }
}

TEST(AccountConfig, AccountDirectoryIsUnderTheGenericDataLocation)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Points the data location at the temporary folder for the test's duration; the expected path
    // is that folder followed by the fixed vendor and application folders and "account".
    ScopedEnvironment home("XDG_DATA_HOME", data.path().toUtf8());
    // Default construction reads the environment when it runs, so it must happen while the
    // ScopedEnvironment is still alive.
    EXPECT_EQ(AccountConfig().accountDir, data.path() + QStringLiteral("/Varnek/Zentrel Editor/account"));
}

TEST(AccountConfig, DefaultConstructionAnswersTheInstalledFactoryUntilItIsRemoved)
{
    const AccountConfig builtIn = AccountConfig::builtIn();
    EXPECT_EQ(AccountConfig(), builtIn);

    // While a factory is installed, default construction answers what it returns; untouched
    // fields, such as authIssuer below, keep their built-in values.
    ztaccount::setAccountConfigFactory([] {
        AccountConfig config = AccountConfig::builtIn();
        config.hubUrl = QStringLiteral("http://127.0.0.1:8443/zentrel/hub/");
        config.accountDir = QStringLiteral("/tmp/elsewhere");
        return config;
    });
    const AccountConfig fromFactory;
    // The factory is removed before any expectation runs, so a failing check cannot leave it
    // installed for later tests; fromFactory keeps the values it was built with.
    ztaccount::setAccountConfigFactory(nullptr);

    EXPECT_EQ(fromFactory.hubUrl, QStringLiteral("http://127.0.0.1:8443/zentrel/hub/"));
    EXPECT_EQ(fromFactory.accountDir, QStringLiteral("/tmp/elsewhere"));
    EXPECT_EQ(fromFactory.authIssuer, builtIn.authIssuer);
    EXPECT_EQ(AccountConfig(), builtIn);
}

TEST(AccountConfig, EmptyConstructionHoldsNineEmptyTexts)
{
    // The nine fields listed below are every text the test expects Empty to clear.
    const AccountConfig config{AccountConfig::Empty{}};
    for (const QString *field : {&config.authIssuer, &config.hubUrl, &config.accountPageUrl, &config.hubResource,
             &config.hubApiBase, &config.jwksUrl, &config.accountDir, &config.editorVersion, &config.seerixEndpoint})
        EXPECT_TRUE(field->isEmpty());
}

} // namespace
