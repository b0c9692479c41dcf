/*
 * Checks the dialog seam: code asks dialogs() for message boxes, file names and modal runs, and
 * setDialogs swaps the implementation, returning the previous one. A ScriptedDialogs becomes
 * current for its lifetime, answers from its script and records each request. An unscripted
 * request gets a closed, cancelled or rejected answer. Installing nullptr makes the real Qt
 * implementation current, and QtDialogsTest drives its boxes with a zero timer. The palette drag
 * flag is checked last.
 */
#include "support/scripteddialogs.h"

#include "uicommon/dialogs.h"
#include "uicommon/dragstate.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(ScriptedDialogs, RecordsEveryRequestAndAnswersFromItsScript)
{
    ScriptedDialogs script;
    // One answer for each scripted kind of request made below: a question, a save-file name and a
    // custom-button box.
    script.answerButton(QMessageBox::Yes);
    script.answerFile(QStringLiteral("/tmp/preset.ztp"));
    script.answerCustomButton(1);

    EXPECT_EQ(askQuestion(nullptr, QStringLiteral("Title"), QStringLiteral("Sure?")), QMessageBox::Yes);
    // The filter is passed by pointer; the recorded request keeps the selected filter, as checked
    // further down.
    QString filter = QStringLiteral("Zentrel Pipelines (*.ztp)");
    EXPECT_EQ(dialogs().saveFileName(nullptr, QStringLiteral("Save As"), QStringLiteral("/home"),
                                     QStringLiteral("Zentrel Pipelines (*.ztp);;JSON Presets (*.json)"), &filter),
              QStringLiteral("/tmp/preset.ztp"));
    MessageBoxRequest choice;
    choice.title = QStringLiteral("Not Enough Space");
    choice.customButtons = {{QStringLiteral("&Duplicate first pipe"), QMessageBox::ActionRole},
                            {QStringLiteral("&Cancel"), QMessageBox::RejectRole}};
    // Custom buttons are answered by their index in customButtons, so 1 is the Cancel button.
    EXPECT_EQ(dialogs().messageBox(choice).customButton, 1);

    // Unscripted: closed, cancelled, rejected.
    showCritical(nullptr, QStringLiteral("Error"), QStringLiteral("File x couldn't be opened for reading!"));
    EXPECT_TRUE(dialogs().openFileName(nullptr, QStringLiteral("Open"), {}, {}).isEmpty());
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Port Names"));
    EXPECT_EQ(dialogs().exec(&dialog), QDialog::Rejected);

    // Six requests: the question, the save, the custom box, the critical box, the open and the
    // exec. Three of them, the question, the custom box and the critical box, are message boxes.
    ASSERT_EQ(script.shown().size(), 6);
    EXPECT_EQ(script.count(ScriptedDialogs::Kind::MessageBox), 3);
    const ScriptedDialogs::Shown question = script.shown().at(0);
    EXPECT_EQ(question.message.icon, QMessageBox::Question);
    EXPECT_EQ(question.message.text, QStringLiteral("Sure?"));
    EXPECT_EQ(question.message.buttons, QMessageBox::Yes | QMessageBox::No);
    const ScriptedDialogs::Shown save = script.last(ScriptedDialogs::Kind::SaveFile);
    EXPECT_EQ(save.caption, QStringLiteral("Save As"));
    EXPECT_EQ(save.selectedFilter, QStringLiteral("Zentrel Pipelines (*.ztp)"));
    const ScriptedDialogs::Shown critical = script.last(ScriptedDialogs::Kind::MessageBox);
    EXPECT_EQ(critical.message.icon, QMessageBox::Critical);
    EXPECT_EQ(critical.message.title, QStringLiteral("Error"));
    EXPECT_EQ(critical.message.buttons, QMessageBox::Ok);
    EXPECT_EQ(script.last(ScriptedDialogs::Kind::Exec).dialogTitle, QStringLiteral("Port Names"));
    EXPECT_EQ(script.last(ScriptedDialogs::Kind::Exec).dialogClass, QStringLiteral("QDialog"));
}

TEST(ScriptedDialogs, AnExecHandlerMayFillTheDialogIn)
{
    ScriptedDialogs script;
    QDialog dialog;
    auto *edit = new QLineEdit(&dialog);
    // The handler gets the dialog being run and may change its widgets. Its return value becomes
    // the exec result.
    script.answerExec([edit](QDialog *shown) {
        EXPECT_EQ(shown, edit->parentWidget());
        edit->setText(QStringLiteral("SYNTH"));
        return int(QDialog::Accepted);
    });
    EXPECT_EQ(dialogs().exec(&dialog), QDialog::Accepted);
    EXPECT_EQ(edit->text(), QStringLiteral("SYNTH"));
}

TEST(UnscriptedDialogs, TheTestMainGuardsEveryTest)
{
    // The Qt implementation is current only when nothing is installed; the test main installs its
    // guard, which fails a test that opens an unscripted dialog.
    IDialogs *installed = setDialogs(nullptr);
    // Puts the guard straight back so the following tests are still guarded.
    EXPECT_NE(installed, nullptr);
    setDialogs(installed);
    EXPECT_EQ(&dialogs(), installed);
}

TEST(ScriptedDialogs, PutsBackWhatItReplaced)
{
    IDialogs *before = &dialogs();
    {
        // Scripts nest like a stack. Each one restores on destruction what it replaced, so they
        // must end in reverse order.
        ScriptedDialogs outer;
        EXPECT_EQ(&dialogs(), &outer);
        {
            ScriptedDialogs inner;
            EXPECT_EQ(&dialogs(), &inner);
        }
        EXPECT_EQ(&dialogs(), &outer);
    }
    EXPECT_EQ(&dialogs(), before);
}

// The real implementation, driven from inside its own modal loop: a zero timer finds the box once
// it shows and clicks a button, so nothing waits for a person.
class QtDialogsTest : public ::testing::Test
{
protected:
    // Installing nullptr selects the real Qt dialogs. TearDown restores whatever was current
    // before.
    void SetUp() override { m_previous = setDialogs(nullptr); }
    void TearDown() override { setDialogs(m_previous); }

    // Calls `act` with the shown box as soon as a modal one is up.
    static void whenShown(std::function<void(QMessageBox *)> act)
    {
        // The timer is parented to qApp and captures act by value, because whenShown returns long
        // before the box appears. It fires on every event-loop pass until a QMessageBox is the
        // active modal widget. It is stopped before act runs, so act runs once.
        auto *timer = new QTimer(qApp);
        timer->setInterval(0);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                act(box);
            }
        });
        timer->start();
    }

    IDialogs *m_previous = nullptr;
};

TEST_F(QtDialogsTest, CustomButtonsAnswerWithTheirIndex)
{
    MessageBoxRequest request;
    request.icon = QMessageBox::Warning;
    request.title = QStringLiteral("Unsaved Changes");
    request.text = QStringLiteral("Do you want to save the pipeline?");
    request.customButtons = {{QStringLiteral("Save to &File"), QMessageBox::ActionRole},
                             {QStringLiteral("&Discard"), QMessageBox::ActionRole},
                             {QStringLiteral("&Cancel"), QMessageBox::RejectRole}};
    // The custom default index becomes the box's default button, read back below as Save to &File.
    request.defaultCustomButton = 0;
    QString title;
    QString defaultText;
    whenShown([&](QMessageBox *box) {
        title = box->windowTitle();
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QStringLiteral("&Discard"))
                button->click();
        }
    });
    const MessageBoxAnswer answer = dialogs().messageBox(request);
    // A custom click answers with its index and leaves the standard button as NoButton.
    EXPECT_EQ(answer.customButton, 1);
    EXPECT_EQ(answer.button, QMessageBox::NoButton);
    EXPECT_EQ(title, QStringLiteral("Unsaved Changes"));
    EXPECT_EQ(defaultText, QStringLiteral("Save to &File"));
}

TEST_F(QtDialogsTest, ClosingABoxPicksItsRejectButton)
{
    MessageBoxRequest request;
    request.customButtons = {{QStringLiteral("&Duplicate first 3 pipes"), QMessageBox::ActionRole},
                             {QStringLiteral("&Cancel"), QMessageBox::RejectRole}};
    // Closing the box without a click selects its RejectRole button, index 1 here.
    whenShown([](QMessageBox *box) { box->close(); });
    EXPECT_EQ(dialogs().messageBox(request).customButton, 1);
}

TEST_F(QtDialogsTest, StandardButtonsAnswerWithTheirValue)
{
    // Standard buttons answer with their own enum value, not with an index.
    whenShown([](QMessageBox *box) { box->button(QMessageBox::No)->click(); });
    EXPECT_EQ(askQuestion(nullptr, QStringLiteral("Disable AI Tools"), QStringLiteral("Disable AI Tools?")),
              QMessageBox::No);
    whenShown([](QMessageBox *box) {
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        box->button(QMessageBox::Ok)->click();
    });
    showInformation(nullptr, QStringLiteral("Info"), QStringLiteral("Done."));
}

TEST_F(QtDialogsTest, ADialogRunsModallyUntilItIsDone)
{
    QDialog dialog;
    // The single shot runs inside exec's modal loop; done's code 7 comes back unchanged. A null
    // dialog gives Rejected.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.done(7); });
    EXPECT_EQ(dialogs().exec(&dialog), 7);
    EXPECT_EQ(dialogs().exec(nullptr), QDialog::Rejected);
}

TEST(DragState, ThePaletteDragFlagIsClearAtStart)
{
    // The flag starts clear, and the test clears it again so later tests see it as it was.
    EXPECT_FALSE(paletteDragActive());
    setPaletteDragActive(true);
    EXPECT_TRUE(paletteDragActive());
    setPaletteDragActive(false);
    EXPECT_FALSE(paletteDragActive());
}

} // namespace
