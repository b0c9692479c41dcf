// The unsaved-changes table over every reason and flag, and the question built from it.

#include "app/unsavedchanges.h"

#include <gtest/gtest.h>

namespace {

// Collects the button texts in their order, so that both the labels and their order are compared.
QStringList labels(const UnsavedChangesQuestion &question)
{
    QStringList texts;
    for (const MessageBoxButton &button : question.buttons)
        texts << button.text;
    return texts;
}

} // namespace

TEST(UnsavedChangesPrompts, MatchesTheTableForEveryReasonAndFlag)
{
    // reason runs from -1 to 8 so values outside the handled ones are covered. bits enumerates all
    // eight combinations of the three flags.
    for (int reason = -1; reason <= 8; ++reason) {
        for (int bits = 0; bits < 8; ++bits) {
            // Bit 0 is connected, bit 1 is hub modified and bit 2 is window modified; for example,
            // bits 5 means connected and window modified.
            const bool connected = bits & 1, hubModified = bits & 2, windowModified = bits & 4;
            bool store = false, file = false;
            // The expected table: reasons 0, 2, 4 and 6 ask only about the file; 1 and 5 ask about
            // both; 3 asks only about the store; every other reason asks nothing. A store prompt
            // needs the hub to be both connected and modified.
            switch (reason) {
            case 0:
            case 2:
            case 4:
            case 6:
                file = windowModified;
                break;
            case 1:
            case 5:
                store = connected && hubModified;
                file = windowModified;
                break;
            case 3:
                store = connected && hubModified;
                break;
            default:
                break;
            }
            const UnsavedChangesPrompts prompts =
                unsavedChangesPrompts(reason, connected, hubModified, windowModified);
            EXPECT_EQ(prompts.askStore, store) << "reason " << reason << " bits " << bits;
            EXPECT_EQ(prompts.askSave, file) << "reason " << reason << " bits " << bits;
        }
    }
}

TEST(UnsavedChangesPrompts, ReasonThreeNeverOffersAFileAndReasonSixNeverAStore)
{
    // With all flags set, reason 3 still offers no file and reason 6 still offers no store,
    // matching the table above.
    EXPECT_FALSE(unsavedChangesPrompts(3, true, true, true).askSave);
    EXPECT_TRUE(unsavedChangesPrompts(3, true, true, true).askStore);
    EXPECT_FALSE(unsavedChangesPrompts(6, true, true, true).askStore);
    EXPECT_TRUE(unsavedChangesPrompts(6, true, true, true).askSave);
}

TEST(UnsavedChangesQuestion, TextButtonsOrderAndDefault)
{
    struct Case
    {
        int reason;
        // The prompts are given as {askStore, askSave}; for example, {false, true} asks only about
        // the file.
        UnsavedChangesPrompts prompts;
        QString text;
        QStringList buttons;
        int defaultButton;
    } cases[] = {
        // No hub, modified document, closing: file, discard, cancel; file is the default.
        {1, {false, true}, QStringLiteral("Do you want to save the pipeline?"),
         {QStringLiteral("Save to &File"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")}, 0},
        // The hub's preset modified, the window not.
        {1, {true, false}, QStringLiteral("Pipeline is not stored on current preset (3), do you want to store it?"),
         {QStringLiteral("&Save to Current Preset 3"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")}, 0},
        {5, {true, true}, QStringLiteral("Do you want to save the pipeline?"),
         {QStringLiteral("&Save to Current Preset 3"), QStringLiteral("Save to &File"), QStringLiteral("Save to &Both"),
          QStringLiteral("&Discard"), QStringLiteral("&Cancel")},
         0},
        {3, {true, false}, QStringLiteral("Do you want to store the pipeline to the current preset (3) on Zentrel?"),
         {QStringLiteral("&Save to Current Preset 3"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")}, 0},
        {6, {false, true},
         QStringLiteral("Preset got changed externally and there are unsaved changes in the pipeline, do you want to "
                        "save it?"),
         {QStringLiteral("Save to &File"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")}, 0},
        {0, {false, true}, QStringLiteral("Do you want to save the pipeline?"),
         {QStringLiteral("Save to &File"), QStringLiteral("&Discard"), QStringLiteral("&Cancel")}, 0},
    };
    for (const Case &c : cases) {
        UnsavedChangesQuestion question;
        // The preset index passed is 2 and the texts show 3, so the shown preset number is one
        // more than the index. When both prompts are set, the buttons are store, file, both,
        // discard and cancel, and the first button is the default.
        ASSERT_TRUE(unsavedChangesQuestion(c.reason, c.prompts, 2, &question)) << c.reason;
        EXPECT_EQ(question.title, QStringLiteral("Unsaved Changes"));
        EXPECT_EQ(question.text, c.text) << c.reason;
        EXPECT_EQ(labels(question), c.buttons) << c.reason;
        EXPECT_EQ(question.defaultButton, c.defaultButton) << c.reason;
        // There is one choice per button. The last button, Cancel, takes the reject role and every
        // other button the action role.
        ASSERT_EQ(question.choices.size(), question.buttons.size());
        EXPECT_EQ(question.buttons.last().role, QMessageBox::RejectRole);
        for (int i = 0; i + 1 < question.buttons.size(); ++i)
            EXPECT_EQ(question.buttons[i].role, QMessageBox::ActionRole);
    }
}

TEST(UnsavedChangesQuestion, UnknownReasonsHaveNoQuestion)
{
    UnsavedChangesQuestion question;
    // Reasons outside those the question handles make unsavedChangesQuestion return false.
    EXPECT_FALSE(unsavedChangesQuestion(7, {true, true}, 0, &question));
    EXPECT_FALSE(unsavedChangesQuestion(-1, {true, true}, 0, &question));
}

TEST(UnsavedChangesQuestion, AnswersMapToChoicesAndClosingCancels)
{
    UnsavedChangesQuestion question;
    ASSERT_TRUE(unsavedChangesQuestion(5, {true, true}, 0, &question));
    // For reason 5 with both prompts, answer index i maps to the i-th choice in button order.
    const UnsavedChangesChoice expected[] = {UnsavedChangesChoice::Store, UnsavedChangesChoice::File,
                                             UnsavedChangesChoice::Both, UnsavedChangesChoice::Discard,
                                             UnsavedChangesChoice::Cancel};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(unsavedChangesChoice(question, MessageBoxAnswer{QMessageBox::NoButton, i}), expected[i]);
    // A default answer with no button and no index, or an index past the buttons such as 9, maps
    // to Cancel, so closing the box cancels.
    EXPECT_EQ(unsavedChangesChoice(question, MessageBoxAnswer{}), UnsavedChangesChoice::Cancel);
    EXPECT_EQ(unsavedChangesChoice(question, MessageBoxAnswer{QMessageBox::NoButton, 9}), UnsavedChangesChoice::Cancel);
}
