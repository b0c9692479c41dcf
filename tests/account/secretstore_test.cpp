// The keyring's front door: which entry names reach a keyring at all, the factory seam through
// which tests put their in-memory keyring in place, and that in-memory keyring keeping the platform
// keyring's contract (an absent entry against a locked or unavailable keyring). The Secret Service
// back-end itself is tested against a real keyring in tests/account/keyring/.

#include "account/secretstore.h"

#include "account/keymaterial.h"

#include "support/accountlogcapture.h"
#include "support/memorysecretstore.h"

#include <gtest/gtest.h>

namespace file_secretstore_test {

using namespace ztaccount;

// 43 characters of letters, digits, '-' and '_', the length and characters the valid names below
// need after their prefix.
const QString kToken = QStringLiteral("AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_abcde");

// A valid name is exactly one of the prefixes "vault-", "installation-" or "seerix-vault-"
// followed by exactly 43 token characters; anything else, in the prefix, the length or a single
// character, is refused.
TEST(SecretEntryName, OnlyTheAccountsThreeKindsOfNames)
{
    ASSERT_EQ(kToken.size(), 43);
    struct Case
    {
        QString name;
        bool valid;
    };
    // The refused cases cover 42 and 44 token characters, a trailing newline (the whole name must
    // match), the characters '+', '/' and '=', a capital letter in the prefix, "seerix-" alone, an
    // extra leading part, a bare token, and a non-ASCII or NUL character.
    const Case cases[] = {
        {QStringLiteral("vault-") + kToken, true},
        {QStringLiteral("installation-") + kToken, true},
        {QStringLiteral("seerix-vault-") + kToken, true},
        {QString(), false},
        {QStringLiteral("vault-x"), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("vault-") + kToken + QLatin1Char('A'), false},
        {QStringLiteral("vault-") + kToken.left(42), false},
        {QStringLiteral("vault-") + kToken + QLatin1Char('\n'), false},
        {QStringLiteral("vault-") + kToken.left(42) + QLatin1Char('+'), false},
        {QStringLiteral("vault-") + kToken.left(42) + QLatin1Char('/'), false},
        {QStringLiteral("vault-") + kToken.left(42) + QLatin1Char('='), false},
        {QStringLiteral("Vault-") + kToken, false},
        {QStringLiteral("seerix-") + kToken, false},
        {QStringLiteral("x-vault-") + kToken, false},
        {kToken, false},
        {QStringLiteral("vault-") + kToken.left(42) + QChar(0x00e9), false},
        {QStringLiteral("installation-") + kToken.left(42) + QChar(0), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(isValidSecretEntryName(c.name), c.valid);
    }
    // Whatever randomToken produces must fit the same rule, as names are built from it.
    EXPECT_TRUE(isValidSecretEntryName(QStringLiteral("seerix-vault-") + randomToken()));
}

TEST(SecretStoreMessage, IsTheOneSentenceWithATypographicApostrophe)
{
    EXPECT_EQ(secretStoreUnavailableMessage(),
        QString::fromUtf8("To sync your account information, make sure your computer\xe2\x80\x99s credential store is "
                          "available and unlocked."));
}

// A name that fails the rule is refused by read, write and remove alike, with the unavailable
// message and without touching the output.
TEST(PlatformSecretStore, RefusesAForeignNameBeforeReachingAnyKeyring)
{
    // No keyring is reached for these, so this runs without a session bus as well.
    AccountLogCapture capture;
    capture.start();
    const std::unique_ptr<SecretStore> store = createPlatformSecretStore();
    for (const QString &name : {QString(), QStringLiteral("vault-x"), QStringLiteral("../x")}) {
        // The sentinel bytes show the refused read writes nothing into its output.
        QByteArray bytes("unchanged");
        QString error;
        // Preset to true so the check below proves the refused read clears it: a foreign name is
        // not reported as an absent entry.
        bool notFound = true;
        EXPECT_FALSE(store->read(name, bytes, error, &notFound));
        EXPECT_FALSE(notFound);
        EXPECT_EQ(bytes, QByteArray("unchanged"));
        EXPECT_EQ(error, secretStoreUnavailableMessage());
        error.clear();
        EXPECT_FALSE(store->write(name, QByteArray(32, '\0'), error));
        EXPECT_EQ(error, secretStoreUnavailableMessage());
        error.clear();
        EXPECT_FALSE(store->remove(name, error));
        EXPECT_EQ(error, secretStoreUnavailableMessage());
    }
    // A quiet scope: the first failure is written, its repeats within the minute only counted.
    const std::vector<QJsonObject> events = capture.events();
    // Nine refused calls, three names times three operations, leave only two events; only the
    // second is checked here.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].value(QStringLiteral("event")).toString(), QStringLiteral("keyring.failed"));
    EXPECT_EQ(events[1].value(QStringLiteral("reason")).toString(), QStringLiteral("keyring_unavailable"));
}

// Once installed, the in-memory keyring is what createPlatformSecretStore returns, and it records
// each call with the prompt mode of the store that made it.
TEST(SecretStoreFactory, AnInstalledKeyringIsWhatTheAccountGets)
{
    MemorySecretStore keyring;
    keyring.install();
    const QString name = QStringLiteral("vault-") + kToken;
    QString error;
    ASSERT_TRUE(createPlatformSecretStore(KeyringPrompt::Allowed)->write(name, QByteArray(32, '\x01'), error));
    QByteArray bytes;
    ASSERT_TRUE(createPlatformSecretStore()->read(name, bytes, error));
    EXPECT_EQ(bytes, QByteArray(32, '\x01'));
    // A store made with KeyringPrompt::Allowed is recorded as "prompt", one made with the default
    // argument as "quiet".
    EXPECT_EQ(keyring.callLines(true), QStringList({QStringLiteral("write ") + name + QStringLiteral(" prompt"),
                                           QStringLiteral("read ") + name + QStringLiteral(" quiet")}));
}

TEST(MemorySecretStore, KeepsThePlatformKeyringsContract)
{
    MemorySecretStore keyring;
    const QString present = QStringLiteral("vault-") + kToken;
    const QString absent = QStringLiteral("installation-") + kToken;
    keyring.setEntry(present, QByteArray(32, '\0'));

    struct Outcome
    {
        bool readPresent;
        bool notFoundPresent;
        bool readAbsent;
        bool notFoundAbsent;
        bool removeAbsent;
        bool write;
    };
    // Four calls in a fixed order on the given store: read the present entry, read the absent one,
    // remove the absent one, and write a third.
    const auto outcome = [&](SecretStore &store) {
        Outcome o{};
        QByteArray bytes;
        QString error;
        o.readPresent = store.read(present, bytes, error, &o.notFoundPresent);
        o.readAbsent = store.read(absent, bytes, error, &o.notFoundAbsent);
        o.removeAbsent = store.remove(absent, error);
        o.write = store.write(QStringLiteral("seerix-vault-") + kToken, QByteArray(32, '\x02'), error);
        return o;
    };

    Outcome o = outcome(keyring);
    // Unlocked: the present entry reads, the absent one reports not found, removing an absent
    // entry counts as success, and writing works.
    EXPECT_TRUE(o.readPresent && !o.notFoundPresent && !o.readAbsent && o.notFoundAbsent && o.removeAbsent && o.write);

    // Locked: the present entry cannot be read and is not reported absent, while an absent entry
    // is still reported not found and its removal still succeeds; writing fails.
    keyring.setLocked(true);
    o = outcome(keyring);
    EXPECT_FALSE(o.readPresent);
    EXPECT_FALSE(o.notFoundPresent); // locked is not absent
    EXPECT_TRUE(o.notFoundAbsent);
    EXPECT_TRUE(o.removeAbsent);
    EXPECT_FALSE(o.write);
    QString error;
    // Removing an entry that is present fails while locked and leaves it in place.
    EXPECT_FALSE(keyring.remove(present, error));
    EXPECT_EQ(error, secretStoreUnavailableMessage());
    EXPECT_TRUE(keyring.contains(present));

    // Only a store that may prompt unlocks, and only when the user would answer the prompt.
    keyring.setUnlockOnPrompt(true);
    // The store that never prompts leaves the keyring locked even though a prompt would have
    // unlocked it.
    o = outcome(*keyring.handle(KeyringPrompt::Never));
    EXPECT_FALSE(o.readPresent);
    EXPECT_TRUE(keyring.isLocked());
    o = outcome(*keyring.handle(KeyringPrompt::Allowed));
    EXPECT_TRUE(o.readPresent);
    EXPECT_FALSE(keyring.isLocked());

    // Unavailable: every call fails, and not even absence is reported.
    keyring.setUnavailable(true);
    o = outcome(keyring);
    EXPECT_FALSE(o.readPresent || o.notFoundPresent || o.readAbsent || o.notFoundAbsent || o.removeAbsent || o.write);
    keyring.setUnavailable(false);

    // With not-found forced on, the entry that is present reads as absent.
    keyring.setNotFound(true);
    o = outcome(keyring);
    EXPECT_FALSE(o.readPresent);
    EXPECT_TRUE(o.notFoundPresent);
}

} // namespace file_secretstore_test
