/*
 * Checks keyring entry names and decides which SecretStore implementation new store objects come
 * from. A factory installed under a mutex replaces the platform back-end until an empty function
 * is set.
 */
#include "account/secretstore.h"

#include "account/base64url.h"

#include <mutex>

namespace ztaccount {

namespace detail {
// The Secret Service back-end (platformsecrets.cpp).
std::unique_ptr<SecretStore> makePlatformSecrets(KeyringPrompt prompt);
} // namespace detail

namespace {

constexpr int kEntryTokenCharacters = 43;

std::mutex g_factoryMutex;
SecretStoreFactory g_factory;

} // namespace

QString secretStoreUnavailableMessage()
{
    return QStringLiteral("To sync your account information, make sure your computer\u2019s credential store is "
                          "available and unlocked.");
}

bool isValidSecretEntryName(const QString &name)
{
    static const QLatin1String prefixes[] = {
        QLatin1String("vault-"),
        QLatin1String("installation-"),
        QLatin1String("seerix-vault-"),
    };
    for (const QLatin1String &prefix : prefixes) {
        // A name that starts with a prefix but has the wrong length falls through to the next
        // prefix. A name of the right length is then decided by its characters alone.
        if (!name.startsWith(prefix) || name.size() != prefix.size() + kEntryTokenCharacters)
            continue;
        for (qsizetype i = prefix.size(); i < name.size(); ++i) {
            if (!isBase64UrlCharacter(name.at(i)))
                return false;
        }
        return true;
    }
    return false;
}

std::unique_ptr<SecretStore> createPlatformSecretStore(KeyringPrompt prompt)
{
    // The factory is copied under the lock and called outside it, so a slow factory never holds up
    // setSecretStoreFactory.
    SecretStoreFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
    if (factory)
        return factory(prompt);
    return detail::makePlatformSecrets(prompt);
}

void setSecretStoreFactory(SecretStoreFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

} // namespace ztaccount
