/*
 * Drives the microtunings dialog through its widgets against an in-memory slot store and a dialog
 * seam whose file choosers return queued paths and whose message boxes are recorded. The fixture
 * builds the temporary directory, the store, the seam and the dialog in declaration order, so the
 * seam is installed before the dialog exists and child widgets are looked up only after it is
 * built. Tests change the selection or click buttons, then check the questions asked, the messages
 * shown, the writes the store received and the text the dialog displays. The cases include refused
 * parses, a refused upload, a named pipe and a dialog with no store.
 */
#include "views/microtuningsdialog.h"

#include "uicommon/dialogs.h"

#include "pipes/imicrotuningslots.h"
#include "views/scalafile.h"

#include "support/nonregularfiles.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <gtest/gtest.h>

#include <deque>

namespace {

// The hub's slots in memory: writes are recorded and, unless refused, kept.
class FakeSlots : public IMicrotuningSlots
{
public:
    // One call to writeMicrotuning as received, kept even when the write is refused so tests can
    // count attempts.
    struct Write
    {
        uint8_t slot;
        std::vector<float> values;
        // Copied from the caller's C string; compared with QByteArray() when an empty tuning is
        // imported.
        QByteArray name;
    };

    explicit FakeSlots(std::vector<Microtuning> initial) : tunings(std::move(initial)) {}

    uint8_t microtuningCount() const override { return uint8_t(tunings.size()); }
    const Microtuning *microtuning(uint8_t index) const override
    {
        // Indexes at or past the size give null rather than reading out of range.
        return index < tunings.size() ? &tunings[index] : nullptr;
    }
    bool writeMicrotuning(uint8_t slot, const std::vector<float> &values, const char *name) override
    {
        // Recorded before the refusal check, so a refused upload still shows up as one write.
        writes.push_back({slot, values, QByteArray(name)});
        // Refused or out-of-range slots leave tunings unchanged and report failure.
        if (refuse || slot >= tunings.size())
            return false;
        tunings[slot] = Microtuning{QString::fromUtf8(name), values};
        return true;
    }

    std::vector<Microtuning> tunings;
    std::vector<Write> writes;
    // Set by a test to make every write fail.
    bool refuse = false;
};

// The dialog seam with its file choosers and message boxes answered by the test.
class RecordingDialogs : public IDialogs
{
public:
    struct Message
    {
        QString title;
        QString text;
    };
    struct Question
    {
        QString title;
        QString filter;
    };

    // Installs itself as the global seam on construction and restores the previous one on
    // destruction, so its lifetime brackets the dialog's in the fixture.
    RecordingDialogs() { m_previous = setDialogs(this); }
    ~RecordingDialogs() override { setDialogs(m_previous); }

    std::deque<QString> fileAnswers;
    std::vector<Question> questions;
    std::vector<Message> messages;

    MessageBoxAnswer messageBox(const MessageBoxRequest &request) override
    {
        messages.push_back({request.title, request.text});
        // Every message box is answered with Ok.
        return {QMessageBox::Ok, -1};
    }
    QString openFileName(QWidget *, const QString &caption, const QString &, const QString &filter, QString *,
                         QFileDialog::Options) override
    {
        return answer(caption, filter);
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &, const QString &filter, QString *,
                         QFileDialog::Options) override
    {
        return answer(caption, filter);
    }
    // Modal dialogs are never run; they report Rejected at once.
    int exec(QDialog *) override { return QDialog::Rejected; }

private:
    // Shared by open and save: records the caption and filter, then returns the oldest queued
    // path, or an empty string once the queue is empty, which the dialog handles as a cancel.
    QString answer(const QString &title, const QString &filter)
    {
        questions.push_back({title, filter});
        if (fileAnswers.empty())
            return {};
        QString name = fileAnswers.front();
        fileAnswers.pop_front();
        return name;
    }

    IDialogs *m_previous = nullptr;
};

// Slots 0 and 2 are empty and slot 1 holds a named two-note tuning, so tests can tell a named slot
// from empty ones.
std::vector<Microtuning> threeSlots()
{
    return {
        Microtuning{},
        Microtuning{QStringLiteral("Just"), {111.731f, 203.91f}},
        Microtuning{},
    };
}

class MicrotuningsDialogTest : public ::testing::Test
{
protected:
    // Looks up a child by object name; a missing child fails the test and returns null.
    template <typename T>
    T *child(const char *name)
    {
        T *widget = dialog.findChild<T *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Writes the given bytes into the temporary directory and returns the path; the QFile closes
    // when it leaves scope, so the bytes are flushed before the dialog reads them.
    QString writeFile(const QString &name, const QByteArray &contents)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return path;
    }

    QString readFile(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
        return QString::fromUtf8(file.readAll());
    }

    // Combo item texts in order, used to compare labels before and after an import.
    QStringList itemTexts()
    {
        QStringList texts;
        for (int i = 0; i < slot->count(); ++i)
            texts << slot->itemText(i);
        return texts;
    }

    // Selects the slot first because the import writes into the current slot, then queues the path
    // the chooser will return and clicks Import.
    void importInto(int index, const QString &path)
    {
        slot->setCurrentIndex(index);
        seam.fileAnswers.push_back(path);
        child<QPushButton>("btnImport")->click();
    }

    // Member order matters: the seam exists before the dialog is built, slot and contents are
    // found after it, and destruction runs in reverse so the dialog goes before the seam and
    // store.
    QTemporaryDir dir;
    FakeSlots store{threeSlots()};
    RecordingDialogs seam;
    MicrotuningsDialog dialog{nullptr, &store};
    QComboBox *slot = child<QComboBox>("slot");
    QPlainTextEdit *contents = child<QPlainTextEdit>("contents");
};

TEST_F(MicrotuningsDialogTest, Form)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Microtunings"));
    EXPECT_EQ(dialog.size(), QSize(723, 465));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
    auto *label = child<QLabel>("label");
    EXPECT_EQ(label->text(), QStringLiteral("&Slot:"));
    EXPECT_EQ(label->buddy(), slot);
    EXPECT_TRUE(contents->isReadOnly());
    EXPECT_EQ(contents->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(child<QPushButton>("btnImport")->text(), QStringLiteral("&Import"));
    EXPECT_EQ(child<QPushButton>("btnExport")->text(), QStringLiteral("&Export"));
    EXPECT_EQ(child<QPushButton>("btnClose")->text(), QStringLiteral("&Close"));
    // Tab order runs from the slot combo to the text view.
    EXPECT_EQ(slot->nextInFocusChain(), contents);
}

TEST_F(MicrotuningsDialogTest, OneItemPerSlot)
{
    // Labels are one-based with the tuning name, or None for an empty slot, while item data keeps
    // the zero-based slot index.
    EXPECT_EQ(itemTexts(), (QStringList{QStringLiteral("1: None"), QStringLiteral("2: Just"), QStringLiteral("3: None")}));
    for (int i = 0; i < slot->count(); ++i)
        EXPECT_EQ(slot->itemData(i).toInt(), i);

    // A store with no slots gives an empty combo and no text at all, not the empty-tuning text.
    FakeSlots none({});
    MicrotuningsDialog empty(nullptr, &none);
    EXPECT_EQ(empty.findChild<QComboBox *>(QStringLiteral("slot"))->count(), 0);
    EXPECT_TRUE(empty.findChild<QPlainTextEdit *>(QStringLiteral("contents"))->toPlainText().isEmpty());
}

TEST_F(MicrotuningsDialogTest, ShowsTheSlotAsScalaText)
{
    EXPECT_EQ(slot->currentIndex(), 0);
    // An empty slot is shown as the Scala text of a tuning with no name and zero notes.
    EXPECT_EQ(contents->toPlainText(), QStringLiteral("! Empty\n\n0\n"));
    slot->setCurrentIndex(1);
    // Name line, note count, then one cents value per line with six decimals; 111.731f prints as
    // 111.731003 through float rounding.
    EXPECT_EQ(contents->toPlainText(), QStringLiteral("Just\n2\n111.731003\n203.910004\n"));
    slot->setCurrentIndex(2);
    EXPECT_EQ(contents->toPlainText(), QStringLiteral("! Empty\n\n0\n"));
}

TEST_F(MicrotuningsDialogTest, ExportsTheCurrentSlot)
{
    const QString path = dir.filePath(QStringLiteral("just.scl"));
    slot->setCurrentIndex(1);
    seam.fileAnswers.push_back(path);
    child<QPushButton>("btnExport")->click();
    // Export asks exactly once, with the Export As caption and the Scala filter.
    ASSERT_EQ(seam.questions.size(), 1u);
    EXPECT_EQ(seam.questions[0].title, QStringLiteral("Export As"));
    EXPECT_EQ(seam.questions[0].filter, QStringLiteral("Scala files (*.scl)"));
    EXPECT_TRUE(seam.messages.empty());
    // The written file must equal microtuningToScala for the slot.
    EXPECT_EQ(readFile(path), microtuningToScala(store.tunings[1]));

    const QString emptyPath = dir.filePath(QStringLiteral("empty.scl"));
    slot->setCurrentIndex(0);
    seam.fileAnswers.push_back(emptyPath);
    child<QPushButton>("btnExport")->click();
    EXPECT_EQ(readFile(emptyPath), QStringLiteral("! Empty\n\n0\n"));
}

TEST_F(MicrotuningsDialogTest, ExportCancelledOrUnwritable)
{
    // No queued answer, so the chooser returns empty: nothing is written and no message is shown.
    child<QPushButton>("btnExport")->click();
    EXPECT_EQ(seam.questions.size(), 1u);
    EXPECT_TRUE(seam.messages.empty());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());

    // A path whose folders don't exist can't be opened, which must give one error naming the path
    // with native separators.
    const QString path = dir.filePath(QStringLiteral("missing/folder/out.scl"));
    seam.fileAnswers.push_back(path);
    child<QPushButton>("btnExport")->click();
    ASSERT_EQ(seam.messages.size(), 1u);
    EXPECT_EQ(seam.messages[0].title, QStringLiteral("Error"));
    EXPECT_EQ(seam.messages[0].text,
              QStringLiteral("File %1 couldn't be opened for writing!").arg(QDir::toNativeSeparators(path)));
}

TEST_F(MicrotuningsDialogTest, ImportsAFileIntoTheCurrentSlot)
{
    // Lines starting with ! are comments; 3/2 is a ratio and 1200.0 is in cents.
    const QString path = writeFile(QStringLiteral("fifths.scl"), "! fifths.scl\n!\nTwo fifths\n 2\n!\n 3/2\n 1200.0\n");
    importInto(2, path);
    ASSERT_EQ(seam.questions.size(), 1u);
    EXPECT_EQ(seam.questions[0].title, QStringLiteral("Import"));
    EXPECT_EQ(seam.questions[0].filter, QStringLiteral("Scala files (*.scl)"));
    EXPECT_TRUE(seam.messages.empty());

    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.writes[0].slot, 2);
    EXPECT_EQ(store.writes[0].name, QByteArray("Two fifths"));
    ASSERT_EQ(store.writes[0].values.size(), 2u);
    // The ratio 3/2 becomes 1200·log2(1.5), about 701.955 cents, so it is compared with a
    // tolerance, while the cents value passes through exactly.
    EXPECT_NEAR(store.writes[0].values[0], 701.955f, 0.001f);
    EXPECT_FLOAT_EQ(store.writes[0].values[1], 1200.0f);

    // After a successful write only the imported item is relabelled, and the view shows the stored
    // tuning.
    EXPECT_EQ(slot->itemText(2), QStringLiteral("3: Two fifths"));
    EXPECT_EQ(contents->toPlainText(), microtuningToScala(store.tunings[2]));
    EXPECT_EQ(itemTexts().mid(0, 2), (QStringList{QStringLiteral("1: None"), QStringLiteral("2: Just")}));
}

TEST_F(MicrotuningsDialogTest, ImportsAnEmptyTuning)
{
    const QString path = writeFile(QStringLiteral("empty.scl"), "! Empty\n\n0\n");
    importInto(1, path);
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.writes[0].slot, 1);
    EXPECT_TRUE(store.writes[0].values.empty());
    // An empty description reaches the store as an empty name, and the label falls back to None.
    EXPECT_EQ(store.writes[0].name, QByteArray());
    EXPECT_EQ(slot->itemText(1), QStringLiteral("2: None"));
    EXPECT_EQ(contents->toPlainText(), QStringLiteral("! Empty\n\n0\n"));
}

TEST_F(MicrotuningsDialogTest, RefusedFilesChangeNothing)
{
    struct Case
    {
        const char *name;
        const char *file;   // null: no such file
        const char *contents;
        const char *message;
    };
    // Each must be rejected before any write: a count larger than the pitch lines, a non-numeric
    // pitch, a zero ratio, an infinite cents value, and a path that doesn't exist.
    const Case cases[] = {
        {"count mismatch", "short.scl", "Short\n3\n100.0\n", "Failed parsing contents of %1!"},
        {"bad pitch", "bad.scl", "Bad\n1\nabc\n", "Failed parsing contents of %1!"},
        {"zero ratio", "zero.scl", "Zero\n1\n0/1\n", "Failed parsing contents of %1!"},
        {"infinite cents", "inf.scl", "Inf\n2\n100.0\ninf.\n", "Failed parsing contents of %1!"},
        {"missing file", nullptr, nullptr, "File %1 couldn't be opened for reading!"},
    };
    const QStringList before = itemTexts();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are cleared per case so each is checked alone; writes are never cleared, so
        // every case also proves no earlier case wrote.
        seam.messages.clear();
        const QString path = c.file ? writeFile(QLatin1String(c.file), c.contents)
                                    : dir.filePath(QStringLiteral("no-such-file.scl"));
        importInto(1, path);
        ASSERT_EQ(seam.messages.size(), 1u);
        EXPECT_EQ(seam.messages[0].title, QStringLiteral("Error"));
        EXPECT_EQ(seam.messages[0].text, QString::fromLatin1(c.message).arg(QDir::toNativeSeparators(path)));
        EXPECT_TRUE(store.writes.empty());
        EXPECT_EQ(itemTexts(), before);
        // The view still shows slot 1's stored tuning.
        EXPECT_EQ(contents->toPlainText(), microtuningToScala(store.tunings[1]));
    }
}

// A named pipe chosen as a Scala file is refused before it is opened (opening it would wait for
// a writer), with the reason; the slots stay as they were.
TEST_F(MicrotuningsDialogTest, ANamedPipeIsRefusedWithoutOpeningIt)
{
    // special.fifo is the named pipe handed to the dialog; the test stops unless setup succeeded.
    SpecialFiles special(dir.path());
    ASSERT_TRUE(special.ok());
    PipeWatch watch(special.fifo);
    const QStringList before = itemTexts();
    importInto(1, special.fifo);
    ASSERT_EQ(seam.messages.size(), 1u);
    EXPECT_EQ(seam.messages[0].title, QStringLiteral("Error"));
    EXPECT_EQ(seam.messages[0].text, QStringLiteral("File %1 couldn't be opened for reading:\nIt is a named pipe, not a "
                                                    "regular file.")
                                         .arg(QDir::toNativeSeparators(special.fifo)));
    EXPECT_TRUE(store.writes.empty());
    EXPECT_EQ(itemTexts(), before);
    // The failure text ties a nonzero releases count to the import having blocked in open on the
    // pipe.
    EXPECT_EQ(watch.releases(), 0) << "the import waited in open on the named pipe";
}

TEST_F(MicrotuningsDialogTest, UploadRefusedKeepsItemAndView)
{
    // Parsing succeeds but the store refuses, so the attempt is recorded yet the label and view
    // keep the old empty slot.
    store.refuse = true;
    importInto(0, writeFile(QStringLiteral("ok.scl"), "Fine\n1\n2/1\n"));
    ASSERT_EQ(seam.messages.size(), 1u);
    EXPECT_EQ(seam.messages[0].title, QStringLiteral("Error"));
    EXPECT_EQ(seam.messages[0].text, QStringLiteral("Failed uploading to Zentrel!"));
    EXPECT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(slot->itemText(0), QStringLiteral("1: None"));
    EXPECT_EQ(contents->toPlainText(), QStringLiteral("! Empty\n\n0\n"));
}

TEST_F(MicrotuningsDialogTest, ImportCancelledDoesNothing)
{
    child<QPushButton>("btnImport")->click();
    EXPECT_EQ(seam.questions.size(), 1u);
    EXPECT_TRUE(seam.messages.empty());
    EXPECT_TRUE(store.writes.empty());
}

TEST_F(MicrotuningsDialogTest, ClosePressAccepts)
{
    dialog.show();
    // A press alone, not a full click, accepts and hides the shown dialog.
    QTest::mousePress(child<QPushButton>("btnClose"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(MicrotuningsDialogWithoutStore, GesturesDoNothing)
{
    RecordingDialogs seam;
    // With no store the combo is empty and both buttons return before asking for a file or showing
    // a message; the seam is still installed so any such call would be recorded.
    MicrotuningsDialog dialog(nullptr, nullptr);
    EXPECT_EQ(dialog.findChild<QComboBox *>(QStringLiteral("slot"))->count(), 0);
    dialog.findChild<QPushButton *>(QStringLiteral("btnImport"))->click();
    dialog.findChild<QPushButton *>(QStringLiteral("btnExport"))->click();
    EXPECT_TRUE(seam.questions.empty());
    EXPECT_TRUE(seam.messages.empty());
}

} // namespace
