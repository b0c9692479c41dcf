/*
 * Builds the account configuration from the compiled-in hosts and lets tests install a factory
 * that default construction consults. The factory lives in a function-local static guarded by its
 * own mutex. The constructor copies the factory under that mutex and calls the copy only after
 * releasing it, so a factory can run for a long time without blocking setAccountConfigFactory on
 * another thread.
 */
#include "account/accountconfig.h"

#include "account/accounthosts.h"
#include "zentrelversion.h"

#include <QStandardPaths>

#include <mutex>

namespace ztaccount {

namespace {

std::mutex &factoryMutex()
{
    // Function-local statics are built on first use, so these work even from other static
    // initialisers.
    static std::mutex mutex;
    return mutex;
}

AccountConfigFactory &installedFactory()
{
    static AccountConfigFactory factory;
    return factory;
}

} // namespace

AccountConfig::AccountConfig()
{
    // A copy, so replacing the installed factory while this one runs does not destroy the function
    // being called.
    AccountConfigFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        factory = installedFactory();
    }
    *this = factory ? factory() : builtIn();
}

// Starts from the Empty constructor, never the default one, so it never reaches an installed
// factory, which itself may build on builtIn.
AccountConfig AccountConfig::builtIn()
{
    // Filled in this order because the later fields derive from the earlier ones.
    AccountConfig config{Empty{}};
    config.editorVersion = QString::fromLatin1(kApplicationVersion);
    config.authIssuer = QString::fromLatin1(hosts::kAuthIssuer);
    config.hubUrl = QString::fromLatin1(hosts::kServiceOrigin) + QStringLiteral("/zentrel/hub/");
    config.accountPageUrl = QString::fromLatin1(hosts::kServiceOrigin) + QStringLiteral("/account/");
    // With version "1.2.3" the path is "/zentrel/seerix/v1.2.3/mcp" on the Seerix origin.
    config.seerixEndpoint = QString::fromLatin1(hosts::kSeerixOrigin)
        + QStringLiteral("/zentrel/seerix/v%1/mcp").arg(config.editorVersion);
    config.hubResource = config.hubUrl;
    config.hubApiBase = config.hubUrl;
    // hubUrl must already be set here; since it ends in "/", this is hubUrl followed by
    // ".well-known/jwks.json".
    config.jwksUrl = config.serviceUrl(QStringLiteral("/.well-known/jwks.json"));
    config.accountDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Varnek/Zentrel Editor/account");
    return config;
}

QString AccountConfig::serviceUrl(const QString &path) const
{
    // With hubUrl ".../zentrel/hub/" and path "/v1/logout", the leading slash is dropped, giving
    // ".../zentrel/hub/v1/logout".
    if (hubUrl.endsWith(QLatin1Char('/')))
        return hubUrl + path.mid(1);
    return hubUrl + path;
}

void setAccountConfigFactory(AccountConfigFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    // Moving an empty function in removes the factory, and construction falls back to builtIn.
    installedFactory() = std::move(factory);
}

} // namespace ztaccount
