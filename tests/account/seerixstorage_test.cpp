// The Seerix rows on the editor's side: a credential bootstrap riding on the guarded commit (the
// first context, its key, the checks of the chain and the credential, a state that would no longer
// load), the admission lock held by another process, the context of an older generation, the
// clean-up queue and the revocation notice.

#include "account/seerixstorage.h"

#include "account/accountlock.h"
#include "account/accountstore.h"
#include "account/sealedstate.h"
#include "account/secretstore.h"
#include "account/strictjson.h"

#include "accountfixture.h"
#include "support/childrun.h"

#include <QJsonArray>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace file_seerixstorage_test {

using namespace ztaccount;
using account_fixture::kNow;
using account_fixture::LockHolder;

// The one message every refused credential case below must report, whichever check refused it.
const QString kCredentialRefused = QStringLiteral("Invalid Seerix credential response.");

// Each test starts from a bound account (boundAccount) and a fresh random chain token. config,
// secrets, installationId and jkt come from AccountDirectory.
class SeerixRows : public account_fixture::AccountDirectory
{
protected:
    void SetUp() override
    {
        AccountDirectory::SetUp();
        account = boundAccount();
        chain = randomToken();
    }

    // Builds a well-formed first bootstrap at chain position 0, carrying the fixture's chain,
    // installation and thumbprint. With the defaults it expires an hour after kNow and has
    // credential revision 3. Numbers go in as doubles because that is how a JSON reply carries
    // them.
    QJsonObject bootstrap(qint64 expiresAt = kNow + 3600, double credentialRevision = 3) const
    {
        return QJsonObject{
            {QStringLiteral("chainToken"), chain},
            {QStringLiteral("installationId"), installationId},
            {QStringLiteral("keyThumbprint"), jkt},
            {QStringLiteral("chainPosition"), 0},
            {QStringLiteral("token"), QStringLiteral("zts_") + randomToken()},
            {QStringLiteral("tokenType"), QStringLiteral("DPoP")},
            {QStringLiteral("audience"), QStringLiteral("urn:varnek:zentrel:seerix")},
            {QStringLiteral("credentialRevision"), credentialRevision},
            {QStringLiteral("expiresAt"), double(expiresAt)},
            {QStringLiteral("clearToken"), false},
        };
    }

    // Reads the account, hands the bootstrap to the commit; the commit's result and error.
    bool commitBootstrap(const QJsonObject &seerix, QString &error)
    {
        AccountStore store(config);
        AccountSnapshot snapshot;
        if (!store.readSnapshot(snapshot, secrets, error))
            return false;
        snapshot.seerixBootstrap = seerix;
        const bool committed = store.commitSnapshot(snapshot, secrets, error);
        // A commit that succeeds empties seerixBootstrap and one that is refused leaves it in
        // place. So success must match an empty bootstrap, and each call checks this.
        EXPECT_EQ(committed, snapshot.seerixBootstrap.isEmpty());
        return committed;
    }

    // A failed load fails the test without stopping it and returns a default context, so the
    // caller's later expectations still run.
    SeerixContext load()
    {
        SeerixContext context;
        QString error;
        EXPECT_TRUE(loadSeerixContext(config, secrets, context, error)) << error.toStdString();
        return context;
    }

    // QStringList::filter keeps the names containing the prefix. Counting them shows whether a
    // commit created a vault key or left one behind.
    QStringList seerixKeys() const { return secrets.names().filter(QStringLiteral("seerix-vault-")); }

    // The account as bound in SetUp. Its revision and generation are what the Seerix rows are
    // compared against.
    AccountSnapshot account;
    QString chain;
};

TEST_F(SeerixRows, AFirstBootstrapMakesTheContextAndItsKey)
{
    SeerixContext none;
    // The error is preset so the test can show that a missing context yields false with the error
    // cleared, not an error.
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(loadSeerixContext(config, secrets, none, error));
    EXPECT_TRUE(error.isEmpty());

    const QJsonObject seerix = bootstrap();
    ASSERT_TRUE(commitBootstrap(seerix, error)) << error.toStdString();
    const SeerixContext context = load();
    // A first context starts at revision 1, whatever the account's revision is.
    EXPECT_EQ(context.revision, 1);
    EXPECT_EQ(context.generation, account.generation);
    EXPECT_EQ(context.installation, installationId);
    EXPECT_EQ(context.signer, account.signer);
    EXPECT_TRUE(context.keyRef.startsWith(QStringLiteral("seerix-vault-")));
    EXPECT_TRUE(isValidSecretEntryName(context.keyRef));
    EXPECT_EQ(seerixKeys(), QStringList{context.keyRef});
    // The vault key is 32 random bytes kept in the secret store under keyRef, and it is the only
    // Seerix key there.
    EXPECT_EQ(secrets.entry(context.keyRef).size(), 32);
    // The state renames chainToken to chain, keyThumbprint to jkt and chainPosition to position.
    // It drops tokenType, audience, installationId and clearToken.
    EXPECT_EQ(context.state,
        (QJsonObject{{QStringLiteral("jkt"), jkt}, {QStringLiteral("position"), 0},
            {QStringLiteral("credentialRevision"), 3}, {QStringLiteral("chain"), chain},
            {QStringLiteral("token"), seerix.value(QStringLiteral("token"))},
            {QStringLiteral("expiresAt"), double(kNow + 3600)}}));
    // The bootstrap rides on the guarded account commit, so the account row moves up exactly one
    // revision.
    EXPECT_EQ(query("SELECT revision FROM account_context"), QString::number(account.revision + 1));

    // The sealed row is bound to its installation, generation and key.
    const QByteArray blob = QByteArray::fromHex(query("SELECT encrypted_state FROM seerix_context").mid(2).chopped(1).toLatin1());
    QByteArray plaintext;
    EXPECT_TRUE(openAesGcm(blob, secrets.entry(context.keyRef), seerixAad(context), plaintext));
    // The AAD is derived from the context, so a copy one generation ahead gives different
    // associated data and the same blob no longer opens.
    SeerixContext moved = context;
    moved.generation += 1;
    EXPECT_FALSE(openAesGcm(blob, secrets.entry(context.keyRef), seerixAad(moved), plaintext));
}

TEST_F(SeerixRows, WithoutAChainTokenNoFirstContextIsMade)
{
    QJsonObject seerix = bootstrap();
    seerix.remove(QStringLiteral("chainToken"));
    // The account row is captured first so the test can show the refused commit did not advance it
    // either.
    const QString before = row("SELECT revision,encrypted_state FROM account_context");
    QString error;
    EXPECT_FALSE(commitBootstrap(seerix, error));
    EXPECT_EQ(error, QStringLiteral("Open Zentrel Editor and sign out, then sign in to set up Zentrel Seerix."));
    EXPECT_EQ(row("SELECT revision,encrypted_state FROM account_context"), before);
    EXPECT_EQ(count("seerix_context"), 0);
    EXPECT_TRUE(seerixKeys().isEmpty());
}

TEST_F(SeerixRows, TheCredentialIsCheckedAgainstTheClockAndTheStoredRevision)
{
    QString error;
    // The stored credential revision is 5, so every case below is judged against 5 and against
    // kNow.
    ASSERT_TRUE(commitBootstrap(bootstrap(kNow + 3600, 5), error)) << error.toStdString();
    struct Case
    {
        const char *name;
        QJsonObject change;
        bool accepted;
    };
    const auto with = [&](const char *member, const QJsonValue &value) {
        return QJsonObject{{QLatin1String(member), value}};
    };
    // kNow + 259320 is the latest accepted expiry and one second more is refused, so that bound is
    // inclusive. An expiry equal to kNow is refused. Equal revisions pass but lower ones do not.
    // 2^53 is refused because a double no longer holds every integer from there on.
    const Case cases[] = {
        {"expires at the longest lifetime", with("expiresAt", double(kNow + 259320)), true},
        {"expires a second later", with("expiresAt", double(kNow + 259321)), false},
        {"expires now", with("expiresAt", double(kNow)), false},
        {"expired", with("expiresAt", double(kNow - 10)), false},
        {"expiry not whole", with("expiresAt", kNow + 60.5), false},
        {"expiry a text", with("expiresAt", QString::number(kNow + 60)), false},
        {"equal revision", with("credentialRevision", 5), true},
        {"lower revision", with("credentialRevision", 4), false},
        {"negative revision", with("credentialRevision", -1), false},
        {"fractional revision", with("credentialRevision", 5.5), false},
        {"revision beyond 2^53", with("credentialRevision", 9007199254740992.0), false},
        {"token of another kind", with("token", QStringLiteral("zti_") + randomToken()), false},
        {"token one short", with("token", QStringLiteral("zts_") + randomToken().left(42)), false},
        {"bearer token", with("tokenType", QStringLiteral("Bearer")), false},
        {"other audience", with("audience", QStringLiteral("urn:varnek:zentrel:hub")), false},
    };
    // Each case starts from a fresh valid bootstrap. insert replaces the named member, so only
    // that member differs.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject seerix = bootstrap(kNow + 3600, 5);
        for (auto it = c.change.constBegin(); it != c.change.constEnd(); ++it)
            seerix.insert(it.key(), it.value());
        // An accepted case rewrites the context, so the snapshot is taken per case, just before
        // its commit.
        const QString before = row("SELECT revision,key_ref,encrypted_state FROM seerix_context");
        QString message;
        EXPECT_EQ(commitBootstrap(seerix, message), c.accepted) << message.toStdString();
        if (c.accepted) {
            EXPECT_EQ(load().state.value(QStringLiteral("token")), seerix.value(QStringLiteral("token")));
        } else {
            EXPECT_EQ(message, kCredentialRefused);
            EXPECT_EQ(row("SELECT revision,key_ref,encrypted_state FROM seerix_context"), before);
        }
    }
    // Accepted commits after the first reuse the existing vault key rather than minting one each
    // time.
    EXPECT_EQ(seerixKeys().size(), 1);
}

TEST_F(SeerixRows, ALaterBootstrapKeepsTheFirstChainAndCanClearTheToken)
{
    QString error;
    ASSERT_TRUE(commitBootstrap(bootstrap(), error));
    const SeerixContext first = load();

    // A later bootstrap brings its own chain token and a higher credential revision (4 against the
    // stored 3).
    QJsonObject again = bootstrap(kNow + 7200, 4);
    again.insert(QStringLiteral("chainToken"), randomToken());
    ASSERT_TRUE(commitBootstrap(again, error)) << error.toStdString();
    SeerixContext second = load();
    EXPECT_EQ(second.revision, 2);
    EXPECT_EQ(second.keyRef, first.keyRef);
    // The first chain survives even though the second bootstrap carried another chain token.
    EXPECT_EQ(second.state.value(QStringLiteral("chain")).toString(), chain);
    EXPECT_EQ(second.state.value(QStringLiteral("expiresAt")).toDouble(), double(kNow + 7200));

    // Members the editor does not know (the bridge's) are kept.
    {
        // Writes the context the way the bridge would: directly, sealed under the same key and
        // AAD. The database is closed at the end of the block, before the next commit.
        SeerixDatabase database(config, error);
        ASSERT_TRUE(database.isOpen());
        second.state.insert(QStringLiteral("position"), 17);
        second.state.insert(QStringLiteral("recovery"), QStringLiteral("bridge-owned"));
        const QByteArray blob = sealAesGcm(compactJson(second.state), secrets.entry(second.keyRef), seerixAad(second));
        ASSERT_TRUE(storeSeerixContext(database.connection(), second, blob));
    }
    // Once a context exists, a bootstrap holding only clearToken is enough. It carries no chain,
    // credential or binding members.
    QJsonObject clear{{QStringLiteral("clearToken"), true}};
    ASSERT_TRUE(commitBootstrap(clear, error)) << error.toStdString();
    const SeerixContext third = load();
    // The revision goes 2, then 3 for the direct store, then 4 for the clearing commit.
    EXPECT_EQ(third.revision, 4);
    EXPECT_FALSE(third.state.contains(QStringLiteral("token")));
    EXPECT_FALSE(third.state.contains(QStringLiteral("expiresAt")));
    EXPECT_EQ(third.state.value(QStringLiteral("position")).toInt(), 17);
    EXPECT_EQ(third.state.value(QStringLiteral("recovery")).toString(), QStringLiteral("bridge-owned"));
}

TEST_F(SeerixRows, BindingsThatDoNotMatchAreRefused)
{
    QString error;
    struct Case
    {
        const char *name;
        std::function<void(QJsonObject &)> change;
        const char *message;
    };
    // These run while no context exists. A wrong position, malformed chain token, foreign
    // installation or foreign thumbprint each refuses the first context with the same message.
    const Case firstCases[] = {
        {"chain position", [](QJsonObject &b) { b.insert(QStringLiteral("chainPosition"), 1); },
            "Invalid Seerix chain bootstrap."},
        {"chain token syntax", [](QJsonObject &b) { b.insert(QStringLiteral("chainToken"), QStringLiteral("short")); },
            "Invalid Seerix chain bootstrap."},
        {"installation", [](QJsonObject &b) { b.insert(QStringLiteral("installationId"), QStringLiteral("zti_") + randomToken()); },
            "Invalid Seerix chain bootstrap."},
        {"thumbprint", [](QJsonObject &b) { b.insert(QStringLiteral("keyThumbprint"), randomToken()); },
            "Invalid Seerix chain bootstrap."},
    };
    for (const Case &c : firstCases) {
        SCOPED_TRACE(c.name);
        QJsonObject seerix = bootstrap();
        c.change(seerix);
        EXPECT_FALSE(commitBootstrap(seerix, error));
        EXPECT_EQ(error, QLatin1String(c.message));
        // The loop checks after every case that a refused first bootstrap leaves neither a context
        // row nor a minted key.
        EXPECT_EQ(count("seerix_context"), 0);
        EXPECT_TRUE(seerixKeys().isEmpty());
    }

    ASSERT_TRUE(commitBootstrap(bootstrap(), error));
    // The account moved to another installation key, or lost its installation id.
    AccountStore store(config);
    AccountSnapshot snapshot;
    ASSERT_TRUE(store.readSnapshot(snapshot, secrets, error));
    // A different signer than the one the context was bound to is refused as a changed binding.
    snapshot.signer = QStringLiteral("installation-") + randomToken();
    snapshot.seerixBootstrap = bootstrap();
    EXPECT_FALSE(store.commitSnapshot(snapshot, secrets, error));
    EXPECT_EQ(error, QStringLiteral("Seerix context binding changed."));
    ASSERT_TRUE(store.readSnapshot(snapshot, secrets, error));
    // Without installation_id in the account state the binding cannot be checked at all, and it
    // gets its own message.
    snapshot.state.remove(QStringLiteral("installation_id"));
    snapshot.seerixBootstrap = bootstrap();
    EXPECT_FALSE(store.commitSnapshot(snapshot, secrets, error));
    EXPECT_EQ(error, QStringLiteral("Invalid Seerix installation binding."));
    // Neither refused commit wrote the context, which is still at its first revision.
    EXPECT_EQ(load().revision, 1);
}

TEST_F(SeerixRows, AStateTooLargeToLoadAgainIsNeverSealed)
{
    QString error;
    ASSERT_TRUE(commitBootstrap(bootstrap(), error));
    SeerixContext context = load();
    // Five bytes under what the loader reads back; then a credential that pushes it over.
    context.state.insert(QStringLiteral("recovery"), QString());
    const int overhead = int(compactJson(context.state).size());
    context.state.insert(QStringLiteral("recovery"), QString(kMaxStrictJsonBytes - 5 - overhead, QLatin1Char('r')));
    ASSERT_EQ(compactJson(context.state).size(), kMaxStrictJsonBytes - 5);
    {
        SeerixDatabase database(config, error);
        const QByteArray blob = sealAesGcm(compactJson(context.state), secrets.entry(context.keyRef), seerixAad(context));
        ASSERT_TRUE(storeSeerixContext(database.connection(), context, blob));
    }
    // storeSeerixContext moved the context to revision 2, so the loader accepts a state 5 bytes
    // under its limit.
    ASSERT_EQ(load().revision, 2);
    const QString before = row("SELECT revision,encrypted_state FROM seerix_context");
    const QString accountBefore = row("SELECT revision,encrypted_state FROM account_context");

    // The revision grows from one digit to twelve.
    EXPECT_FALSE(commitBootstrap(bootstrap(kNow + 3600, 123456789012.0), error));
    EXPECT_EQ(error, QStringLiteral("Seerix recovery state is too large."));
    EXPECT_EQ(row("SELECT revision,encrypted_state FROM seerix_context"), before);
    EXPECT_EQ(row("SELECT revision,encrypted_state FROM account_context"), accountBefore);
    // The refusal comes before anything is written: no new key, and both rows unchanged.
    EXPECT_EQ(seerixKeys(), QStringList{context.keyRef});
    EXPECT_EQ(load().revision, 2);
}

TEST_F(SeerixRows, AContextOfAnOlderGenerationIsGoneAndItsKeyDrained)
{
    QString error;
    ASSERT_TRUE(commitBootstrap(bootstrap(), error));
    const SeerixContext context = load();
    AccountStore store(config);
    // Bumping the generation from the account's current one makes the stored context belong to an
    // older generation.
    ASSERT_TRUE(store.bumpGeneration(error, account.generation));

    SeerixContext none;
    error = QStringLiteral("stale");
    // Loading an older-generation context reads as no context. It deletes the row and queues the
    // key name for removal.
    EXPECT_FALSE(loadSeerixContext(config, secrets, none, error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(count("seerix_context"), 0);
    EXPECT_EQ(query("SELECT key_ref FROM seerix_secret_cleanup"), context.keyRef);

    // A name whose removal fails stays queued; the next drain removes it.
    ASSERT_TRUE(change("INSERT INTO seerix_secret_cleanup VALUES('not-a-key-name')"));
    secrets.setLocked(true);
    // With the keyring locked no removal succeeds, so both names stay queued and the real key is
    // still present.
    drainSeerixSecretCleanup(config, secrets);
    EXPECT_TRUE(secrets.contains(context.keyRef));
    EXPECT_EQ(count("seerix_secret_cleanup"), 2);
    secrets.setLocked(false);
    drainSeerixSecretCleanup(config, secrets);
    EXPECT_FALSE(secrets.contains(context.keyRef));
    // Only names whose removal succeeded leave the queue.
    EXPECT_EQ(query("SELECT group_concat(key_ref) FROM seerix_secret_cleanup"), QStringLiteral("not-a-key-name"));
}

TEST_F(SeerixRows, TheLoaderRefusesBlobsOutsideItsBounds)
{
    QString error;
    ASSERT_TRUE(commitBootstrap(bootstrap(), error));
    struct Case
    {
        const char *name;
        const char *blob;
        bool storageMessage; // refused before the keyring is asked
    };
    // The first two sizes are refused from their size alone, with a storage error set. The two
    // in-range blobs fail to open and read as no context, with the error cleared. The error
    // variable is reused across cases, so each load must set or clear it itself.
    const Case cases[] = {
        {"2097153 bytes", "randomblob(2097153)", true},
        {"empty", "X''", true},
        {"2097152 bytes that do not open", "randomblob(2097152)", false},
        {"27 bytes", "randomblob(27)", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(change(QStringLiteral("UPDATE seerix_context SET encrypted_state=%1").arg(QLatin1String(c.blob)).toUtf8()));
        SeerixContext loaded;
        EXPECT_FALSE(loadSeerixContext(config, secrets, loaded, error));
        EXPECT_EQ(error.isEmpty(), !c.storageMessage) << error.toStdString();
    }
    // A locked keyring is reported, not taken for a missing context.
    ASSERT_TRUE(change("UPDATE seerix_context SET encrypted_state=randomblob(64)"));
    secrets.setLocked(true);
    SeerixContext loaded;
    EXPECT_FALSE(loadSeerixContext(config, secrets, loaded, error));
    EXPECT_EQ(error, secretStoreUnavailableMessage());
}

TEST_F(SeerixRows, TheNoticeOfTheCurrentGenerationIsConsumedOnce)
{
    QString error;
    // With no notice row, consuming returns an empty string.
    EXPECT_TRUE(consumeSeerixNotice(config, error, true).isEmpty());
    // A notice row of value 1 for the account's current generation.
    ASSERT_TRUE(change(QStringLiteral("INSERT INTO seerix_notice VALUES(1,%1)").arg(account.generation).toUtf8()));
    const QString notice = QStringLiteral("MCP Sync error occurred. Please sign in again in Zentrel Editor.");
    // With false the notice is only read. With true it is also deleted, so a second consuming read
    // finds nothing.
    EXPECT_EQ(consumeSeerixNotice(config, error, false), notice); // the bridge's look leaves it
    EXPECT_EQ(consumeSeerixNotice(config, error, true), notice);
    EXPECT_TRUE(consumeSeerixNotice(config, error, true).isEmpty());
    EXPECT_EQ(count("seerix_notice"), 0);

    // A notice of an older generation is no notice.
    ASSERT_TRUE(change(QStringLiteral("INSERT INTO seerix_notice VALUES(1,%1)").arg(account.generation - 1).toUtf8()));
    EXPECT_TRUE(consumeSeerixNotice(config, error, true).isEmpty());
}

TEST_F(SeerixRows, ABootstrapWaitsForTheAdmissionLockAndThenGivesUp)
{
    const QString before = row("SELECT revision,encrypted_state FROM account_context");
    {
        // A second holder of the Seerix lock file in the account directory keeps the bootstrap
        // from getting admission.
        LockHolder bridge(config.accountDir, kSeerixLockFile);
        ASSERT_TRUE(bridge.holding());
        QString error;
        // The commit waits for the lock, gives up with a retry message, and writes neither row nor
        // key.
        EXPECT_FALSE(commitBootstrap(bootstrap(), error));
        EXPECT_EQ(error, QStringLiteral("Seerix admission is busy. Retry."));
    }
    EXPECT_EQ(row("SELECT revision,encrypted_state FROM account_context"), before);
    EXPECT_EQ(count("seerix_context"), 0);
    EXPECT_TRUE(seerixKeys().isEmpty());

    // Once the bridge let go, the same commit goes through.
    QString error;
    // Once the holder's scope ends the lock is free, and the same commit succeeds against an
    // unchanged account.
    EXPECT_TRUE(commitBootstrap(bootstrap(), error)) << error.toStdString();
}

TEST_F(SeerixRows, TheNewKeyGoesWhenTheCommitCarryingItFails)
{
    AccountStore store(config);
    AccountSnapshot stale;
    QString error;
    ASSERT_TRUE(store.readSnapshot(stale, secrets, error));
    // Another command commits first.
    AccountStore otherStore(config);
    AccountSnapshot other;
    ASSERT_TRUE(otherStore.readSnapshot(other, secrets, error));
    // This commit advances the account revision, which makes the snapshot read first stale.
    ASSERT_TRUE(otherStore.commitSnapshot(other, secrets, error));

    stale.seerixBootstrap = bootstrap();
    // The stale commit is refused. Its bootstrap stays set, and the vault key minted for it is
    // removed, so no key is left behind.
    EXPECT_FALSE(store.commitSnapshot(stale, secrets, error));
    EXPECT_EQ(error, QStringLiteral("Account changed in another process; stale result discarded."));
    EXPECT_FALSE(stale.seerixBootstrap.isEmpty());
    EXPECT_EQ(count("seerix_context"), 0);
    EXPECT_TRUE(seerixKeys().isEmpty());
}

} // namespace file_seerixstorage_test
