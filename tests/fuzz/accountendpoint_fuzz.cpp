// URLs reach the account diagnostics log from the account's service requests, whose addresses come
// partly from the services (discovery documents, authorization handles, installation ids). Whatever
// the URL, the log learns only a registered service's name and one of its known routes, with every
// identifier a placeholder and no query, fragment or user info; everything else is "{redacted}".
//
// Input: the first byte chooses a prefix (none, or one of the three services' base URLs), the rest
// is the URL text (UTF-8) after it.

#include "account/accountconfig.h"
#include "account/accountlog.h"

#include <QJsonObject>
#include <QSet>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The three services share one host, so that paths of one fall through to another.
const char *const kOrigin = "https://zentrel.example";

struct Service
{
    const char *name;
    const char *base;
};
const Service kServices[] = {
    {"auth", "https://zentrel.example"},
    {"hub", "https://zentrel.example/zentrel/hub"},
    {"account", "https://zentrel.example/account"},
};

QSet<QString> allowedEndpoints(const Service &service)
{
    static const char *const kFixed[] = {"", "/", "/.well-known/openid-configuration", "/.well-known/jwks.json",
        "/jwks", "/token", "/userinfo", "/authorize", "/v1/authorizations", "/v1/logout"};
    static const char *const kAuthorizationRoutes[] = {"challenge", "complete", "browser", "cancel"};
    static const char *const kInstallationRoutes[] = {"challenge", "activity", "seerix-credentials", "logout",
        "login-completion"};
    const bool isAuth = QLatin1String(service.name) == QLatin1String("auth");
    QSet<QString> allowed;
    const QString base = QLatin1String(service.base);
    for (const char *fixed : kFixed) {
        if (!(isAuth && QLatin1String(fixed).startsWith(QLatin1String("/v1/"))))
            allowed.insert(base + QLatin1String(fixed));
    }
    if (!isAuth) {
        for (const char *route : kAuthorizationRoutes)
            allowed.insert(base + QStringLiteral("/v1/authorizations/{authorization}/") + QLatin1String(route));
        for (const char *route : kInstallationRoutes)
            allowed.insert(base + QStringLiteral("/v1/installations/{installation}/") + QLatin1String(route));
    }
    return allowed;
}

void check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("ZT_ACCOUNT_LOG", "1");
    ztaccount::setLogSink([](const QByteArray &) {});
    ztaccount::AccountConfig config = ztaccount::AccountConfig::builtIn();
    config.authIssuer = QLatin1String(kOrigin);
    config.hubUrl = QLatin1String(kOrigin) + QStringLiteral("/zentrel/hub/");
    config.accountPageUrl = QLatin1String(kOrigin) + QStringLiteral("/account/");
    config.hubResource = config.hubUrl;
    ztaccount::startLogSession(config);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QSet<QString> allowed[] = {allowedEndpoints(kServices[0]), allowedEndpoints(kServices[1]),
        allowedEndpoints(kServices[2])};

    QString text = QString::fromUtf8(reinterpret_cast<const char *>(data) + 1, int(size - 1));
    const int prefix = data[0] % 4;
    if (prefix > 0)
        text.prepend(QLatin1String(kServices[prefix - 1].base));
    const QJsonObject described = ztaccount::describeEndpoint(QUrl(text));

    const QString endpoint = described.value(QStringLiteral("endpoint")).toString();
    check(described.value(QStringLiteral("endpoint")).isString());
    if (!described.contains(QStringLiteral("service"))) {
        check(described.size() == 1 && endpoint == QLatin1String("{redacted}"));
        return 0;
    }
    check(described.size() == 2);
    const QString name = described.value(QStringLiteral("service")).toString();
    for (int i = 0; i < 3; ++i) {
        if (name == QLatin1String(kServices[i].name)) {
            check(endpoint == QLatin1String("{redacted}") || allowed[i].contains(endpoint));
            return 0;
        }
    }
    check(false); // a service that was never registered
    return 0;
}
