// The bridge's own operations on the Seerix rows: guarded saves (a stale revision, the size limit
// that keeps every saved state loadable), the binding check, the availability status and the
// discard of a revoked context.

#include "seerixfixture.h"

#include "account/strictjson.h"

namespace file_seerixstore_test {

using namespace ztaccount;
using seerix_fixture::SeerixAccount;

using SeerixStore = SeerixAccount;

// The exact error text of a save refused because the stored revision has moved past the context's
// revision.
const QString kStale = QStringLiteral("Seerix account context changed; stale state discarded.");

// Both copies start at the fixture's revision. The first save raises the stored revision and its
// own copy's revision by one, so the second copy, still one behind, is refused and keeps its
// revision untouched.
TEST_F(SeerixStore, TheSecondSaveFromOneRevisionFailsAndTheFirstStateStays)
{
    AccountStorage access = storage();
    SeerixContext first = context;
    SeerixContext second = context;
    first.state.insert(QStringLiteral("nonce"), QStringLiteral("first"));
    second.state.insert(QStringLiteral("nonce"), QStringLiteral("second"));
    QString error;
    ASSERT_TRUE(saveSeerixRecoveryState(access, first, error)) << error.toStdString();
    EXPECT_EQ(first.revision, context.revision + 1);
    EXPECT_FALSE(saveSeerixRecoveryState(access, second, error));
    EXPECT_EQ(error, kStale);
    EXPECT_EQ(second.revision, context.revision);
    // Both reads come from the stored row, so they show that the refused save wrote neither its
    // nonce nor a new revision.
    EXPECT_EQ(load().state.value(QStringLiteral("nonce")).toString(), QStringLiteral("first"));
    EXPECT_EQ(load().revision, context.revision + 1);

    // A missing key fails with the keyring's message and stores nothing.
    ASSERT_TRUE(secrets.remove(context.keyRef, error));
    // This copy holds the current revision after the first save, so its failure can only come from
    // the removed key and not from staleness.
    SeerixContext third = first;
    EXPECT_FALSE(saveSeerixRecoveryState(access, third, error));
    EXPECT_EQ(error, secretStoreUnavailableMessage());
}

TEST_F(SeerixStore, TheLargestSavedStateLoadsBackAndOneByteMoreIsRefused)
{
    AccountStorage access = storage();
    SeerixContext large = context;
    // The base is the compact size of the state plus the 13 bytes that a `,"padding":""` member
    // adds (the literal's size minus its terminator). A padding of exactly the limit minus the
    // base makes the whole object the limit in bytes, as the assertion below checks.
    const int base = compactJson(large.state).size() + int(sizeof(R"(,"padding":"")") - 1);
    large.state.insert(QStringLiteral("padding"), QString(kMaxSeerixStateBytes - base, QLatin1Char('a')));
    ASSERT_EQ(compactJson(large.state).size(), kMaxSeerixStateBytes);
    QString error;
    ASSERT_TRUE(saveSeerixRecoveryState(access, large, error)) << error.toStdString();
    const SeerixContext loaded = load();
    EXPECT_EQ(loaded.state, large.state);
    EXPECT_EQ(loaded.revision, large.revision);

    // This copy starts from the loaded state and carries one more 'a', so its compact form is
    // exactly one byte over the limit.
    SeerixContext tooLarge = loaded;
    tooLarge.state.insert(QStringLiteral("padding"), QString(kMaxSeerixStateBytes - base + 1, QLatin1Char('a')));
    EXPECT_FALSE(saveSeerixRecoveryState(access, tooLarge, error));
    EXPECT_EQ(error, QStringLiteral("Seerix recovery state is too large."));
    // A refusal for size leaves the stored revision as the previous save left it.
    EXPECT_EQ(load().revision, loaded.revision);
}

// The binding holds only when both the installation and the generation match the stored row.
// Lowering the context's generation fails, and so does raising the stored generation.
TEST_F(SeerixStore, TheBindingHoldsOnlyForTheStoredGenerationAndInstallation)
{
    AccountStorage access = storage();
    EXPECT_TRUE(checkSeerixBinding(access, context));
    SeerixContext other = context;
    // A fresh installation of the same "zti_" shape, so the mismatch is only in its value.
    other.installation = QStringLiteral("zti_") + randomToken();
    EXPECT_FALSE(checkSeerixBinding(access, other));
    other = context;
    other.generation -= 1;
    EXPECT_FALSE(checkSeerixBinding(access, other));
    ASSERT_TRUE(change("UPDATE account_context SET generation=generation+1"));
    EXPECT_FALSE(checkSeerixBinding(access, context));
}

// The status is read only from a row whose generation equals the context's. An empty table gives
// None, 'registered' gives Pending and 'lost' gives Lost.
TEST_F(SeerixStore, AvailabilityIsReadForTheCurrentGenerationOnly)
{
    AccountStorage access = storage();
    ASSERT_TRUE(change("DELETE FROM seerix_availability"));
    EXPECT_EQ(readSeerixAvailability(access), SeerixAvailability::None);
    const QByteArray generation = QByteArray::number(context.generation);
    ASSERT_TRUE(change("INSERT INTO seerix_availability VALUES(1," + generation + ",'registered')"));
    EXPECT_EQ(readSeerixAvailability(access), SeerixAvailability::Pending);
    ASSERT_TRUE(change("UPDATE seerix_availability SET status='lost'"));
    EXPECT_EQ(readSeerixAvailability(access), SeerixAvailability::Lost);
    // A row one generation behind reads as None, the same as having no row at all.
    ASSERT_TRUE(change("UPDATE seerix_availability SET generation=generation-1"));
    EXPECT_EQ(readSeerixAvailability(access), SeerixAvailability::None);
}

// The bool parameter is the notice flag passed to discardSeerixContext, so each case runs once
// with a notice and once without.
class SeerixDiscard : public SeerixAccount, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SeerixDiscard, RaisesTheGenerationDropsTheContextAndItsKeys)
{
    const bool notice = GetParam();
    {
        AccountStorage access = storage();
        // Kept as text so it can be compared after the refused discard of an older generation.
        const QString generationBefore = query("SELECT generation FROM account_context");

        // A context of an older generation changes nothing.
        SeerixContext older = context;
        older.generation -= 1;
        QString error;
        EXPECT_FALSE(discardSeerixContext(access, older, notice, error));
        EXPECT_EQ(query("SELECT generation FROM account_context"), generationBefore);
        EXPECT_EQ(count("seerix_context"), 1);

        // A successful discard raises the stored generation by one, deletes the context row and
        // removes both its key and its signer from the keyring.
        ASSERT_TRUE(discardSeerixContext(access, context, notice, error)) << error.toStdString();
        EXPECT_EQ(query("SELECT generation FROM account_context"), QString::number(context.generation + 1));
        EXPECT_EQ(count("seerix_context"), 0);
        EXPECT_EQ(count("seerix_secret_cleanup"), 0); // queued, then drained
        EXPECT_FALSE(secrets.names().contains(context.keyRef));
        EXPECT_FALSE(secrets.names().contains(context.signer));
        EXPECT_EQ(query("SELECT generation FROM seerix_notice"),
            notice ? QString::number(context.generation + 1) : QStringLiteral("<none>"));
        // The raised generation no longer matches the context, so its binding fails from now on.
        EXPECT_FALSE(checkSeerixBinding(access, context));
        // A second discard of the same context is stale.
        EXPECT_FALSE(discardSeerixContext(access, context, notice, error));
    }
}

INSTANTIATE_TEST_SUITE_P(Notice, SeerixDiscard, ::testing::Bool());

// When the keyring is unavailable, the discard still succeeds, but the key reference stays in the
// cleanup queue instead of being drained.
TEST_F(SeerixStore, AKeyThatCannotBeRemovedStaysQueued)
{
    AccountStorage access = storage();
    secrets.setUnavailable(true);
    QString error;
    ASSERT_TRUE(discardSeerixContext(access, context, false, error));
    EXPECT_EQ(query("SELECT key_ref FROM seerix_secret_cleanup"), context.keyRef);
}

TEST_F(SeerixStore, ProofsAreSignedOnlyWithTheBoundMatchingKey)
{
    AccountStorage access = storage();
    const QJsonObject claims{{QStringLiteral("jti"), randomToken()}};
    QString proof, error;
    ASSERT_TRUE(signDpopProof(access, context, claims, proof, error)) << error.toStdString();
    // Two dots give the three parts of a compact signed token.
    EXPECT_EQ(proof.count(QLatin1Char('.')), 2);

    SeerixContext wrongJkt = context;
    // A "jkt" in the state that does not match the bound key is refused, and the proof output is
    // cleared.
    wrongJkt.state.insert(QStringLiteral("jkt"), randomToken());
    EXPECT_FALSE(signDpopProof(access, wrongJkt, claims, proof, error));
    EXPECT_TRUE(proof.isEmpty());
    SeerixContext stale = context;
    stale.generation += 1;
    EXPECT_FALSE(signDpopProof(access, stale, claims, proof, error));
    // A 31-byte entry under the signer name replaces the key, and signing with it is refused.
    secrets.setEntry(context.signer, randomBytes(31));
    EXPECT_FALSE(signDpopProof(access, context, claims, proof, error));
}

} // namespace file_seerixstore_test
