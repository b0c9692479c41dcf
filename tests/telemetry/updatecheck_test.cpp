// The update check against a fake version host (TLS with the test CA, documents signed with a key
// made at test time), What's New with its changelog, marker filter and offers, the news message,
// and the controller catalog update against a fake release host with a redirect to a second host.

#include "telemetry/updatecheck.h"
#include "telemetry/whatsnewdialog.h"

#include "app/windowrig.h"
#include "app/zentrel_editorclass.h"
#include "app/applicationpaths.h"
#include "catalog/catalogupdateinstaller.h"
#include "catalog/currentcatalog.h"
#include "netfailure/transportfailure.h"
#include "news/newssigner.h"
#include "recordingurlopener.h"
#include "scripteddialogs.h"
#include "webhost/fakewebhost.h"
#include "catalogschema.h"
#include "simhub/simclock.h"
#include "simhub/simhub.h"

#include "uicommon/lcdescriptionbrowser.h"

#include <QAction>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

// Readable failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace telemetry_test {
namespace {

using zttest::FakeWebHost;
using zttest::WebAnswer;

// Bound in milliseconds for every wait in this file: how long a progress dialog may stay open and
// how long a scripted dialog waits for the host to see its requests. A test that hangs fails after
// 20 seconds instead of blocking the run.
constexpr int kWaitMs = 20000;

// Builds a scripted answer with only its status and body set. Headers, times, holding and chunking
// keep their defaults, and callers such as CatalogUpdate.Outcomes set them afterwards.
WebAnswer answerOf(int status, const std::string &body)
{
    WebAnswer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

// Public half of the key that signDocument signs with. It goes into options.newsKey and into
// parseNewsDocument, so documents made from a spec verify, while a document changed after signing
// does not.
QByteArray testKey()
{
    return QByteArray::fromStdString(zttest::processNewsKey().publicKey());
}

// The parts of a version document that tests vary. With the defaults, the latest editor is 1.17.0,
// which the up-to-date test expects to match the running editor, so a default spec offers no
// editor update.
struct DocumentSpec
{
    // Raw JSON members spliced between the braces of "entries". An empty string gives an empty
    // object, as the What's New layout test uses.
    std::string entries = R"("2025.03.14": {"messages": [{"text": "New things", "tags": [{"name": "editor", "version": "1.17.0"}]}]})";
    std::string editor = "1.17.0";
    bool editorImportant = false;
    std::string firmware = "1.16.8";
    // Number compared between the built-in document and a downloaded one.
    // ANewerBuiltInDocumentKeepsItsReleases uses 42 against 41 and expects the built-in release to
    // be the one kept.
    unsigned wversion = 1;
    std::string message; // the "message" member's value; empty: none
};

// A document announcing editor 1.18.0, newer than this one.
DocumentSpec newerEditor()
{
    DocumentSpec spec;
    spec.editor = "1.18.0";
    // Tagged with the same version as the announced editor, so the changelog has a "Newer Editor
    // 1.18.0" block and the dialog offers the download.
    spec.entries = R"("2026.01.10": {"messages": [{"text": "Next", "tags": [{"name": "editor", "version": "1.18.0"}]}]})";
    return spec;
}

// Assembles the document by string concatenation with no escaping. entries and message go in as
// raw JSON, and the editor and firmware versions go inside quotes, so every spec value must
// already be a valid fragment at its position.
std::string unsignedDocument(const DocumentSpec &spec)
{
    // The document version stays fixed at 1; only wversion comes from the spec.
    std::string text = R"({"version": 1, "wversion": )" + std::to_string(spec.wversion) + ", ";
    // The "message" member is written only when the spec has one; otherwise the document has no
    // such member at all.
    if (!spec.message.empty())
        text += R"("message": )" + spec.message + ", ";
    // Each platform gets its own URL and hash, so a test can tell from component(0).url which
    // platform's download was chosen.
    text += R"("entries": {)" + spec.entries + R"(}, "latest": {"editor": {"version": ")" + spec.editor +
            R"(", "important": )" + (spec.editorImportant ? "true" : "false") +
            R"(, "platforms": {"Windows": {"url": "https://dl.example/w.exe", "sha256": "aa"},
    "macOS": {"url": "https://dl.example/m.dmg", "sha256": "bb"},
    "Linux x64": {"url": "https://dl.example/x.tgz", "sha256": "cc"},
    "Linux ARM": {"url": "https://dl.example/a.tgz", "sha256": "dd"}}},
  "firmware": {"version": ")" +
            spec.firmware + R"(", "important": false, "url": "https://dl.example/fw.vfw", "sha256": "ee"}}})";
    return text;
}

// Signs the text with the test's news key. Served documents pass the default newline as lastByte;
// builtIn passes '\0'.
std::string signedDocument(const DocumentSpec &spec, char lastByte = '\n')
{
    return zttest::processNewsKey().signDocument(unsignedDocument(spec), lastByte);
}

// The signed text in the form options.builtInDocument takes. It is built with '\0' as the last
// byte argument, unlike the documents the host serves.
QByteArray builtIn(const DocumentSpec &spec)
{
    const std::string text = signedDocument(spec, '\0');
    // The length is taken from the string, so the '\0' byte passed to the signer and everything up
    // to it are copied; the int cast holds for documents this small.
    return QByteArray(text.data(), int(text.size()));
}

// Signs and then parses with verification on (the true argument) against testKey. Each spec
// therefore goes through the same check as a downloaded document before a test feeds it to the
// changelog or readNewsLatest.
rapidjson::Document parsed(const DocumentSpec &spec)
{
    const std::string text = signedDocument(spec);
    return parseNewsDocument(text.data(), text.size(), true, testKey());
}

// Reads one key from a group of the application's default settings. It returns an invalid QVariant
// when the key is absent, which the failure tests check with isValid() to prove nothing was
// stored.
QVariant setting(const QString &group, const QString &key)
{
    QSettings settings;
    settings.beginGroup(group);
    return settings.value(key);
}

void writeSetting(const QString &group, const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(key, value);
    settings.endGroup();
    // Flushes to permanent storage, so the window a test builds next (makeWindow after
    // writeSetting) reads the value from there.
    settings.sync();
}

// Lets a progress dialog "run" until the download closes it.
int runUntilClosed(QDialog *dialog)
{
    // The spy is connected before show(), so a download that finishes during show() is not missed;
    // the wait runs only when no finished signal has come yet.
    QSignalSpy closed(dialog, &QDialog::finished);
    dialog->show();
    if (closed.isEmpty())
        closed.wait(kWaitMs);
    // The code the dialog finished with, returned as a modal exec would return it.
    return dialog->result();
}

// The What's New dialogs the scripted seam saw, and what they showed.
struct WhatsNewSeen
{
    QString title;
    QString html;
    QString action;
    bool actionVisible = false;
    // Defaults to true so that a dialog's unchecked editor filter shows up as a difference.
    bool editorChecked = true;
};

// Answers every modal run: progress dialogs run until closed, What's New dialogs answer
// `whatsNewResult` and are recorded.
struct Dialogs
{
    // Answers queued for modal runs; message boxes are recorded there as well, and messages()
    // reads them back.
    ScriptedDialogs boxes;
    std::vector<WhatsNewSeen> whatsNew;
    // Code every What's New run returns. The tests use 0 to take no offer and 4 to take the editor
    // download (DownloadingTheEditor checks that wn_started reports 4).
    int whatsNewResult = 0;

    // One answer is queued per expected modal run, so a Dialogs object answers at most `runs`
    // dialogs this way; twelve covers every test here.
    explicit Dialogs(int runs = 12)
    {
        for (int i = 0; i < runs; ++i)
            boxes.answerExec([this](QDialog *dialog) {
                // What's New dialogs are told apart by qobject_cast; every other dialog is treated
                // as a progress dialog and left to run until its download closes it.
                if (auto *news = qobject_cast<WhatsNewDialog *>(dialog)) {
                    whatsNew.push_back({news->windowTitle(), news->browser()->html(), news->actionButton()->text(),
                                        !news->actionButton()->isHidden(), news->editorBox()->isChecked()});
                    // Finishing the dialog with the result hides it and emits finished, as a real
                    // modal exec would before it returns.
                    news->done(whatsNewResult);
                    return whatsNewResult;
                }
                return runUntilClosed(dialog);
            });
    }
    // Only the message boxes, in the order they were shown. Progress and What's New runs are left
    // out, so a test's count holds just the user-facing texts.
    QList<MessageBoxRequest> messages() const
    {
        QList<MessageBoxRequest> list;
        for (const ScriptedDialogs::Shown &shown : boxes.shown())
            if (shown.kind == ScriptedDialogs::Kind::MessageBox)
                list.append(shown.message);
        return list;
    }
};

// The window with stand-ins for every seam but the update check, which is the real one over the
// rig's hosts, the test's key and a built-in document signed with it.
struct UpdateRig
{
    // Members are built in declaration order: authority exists before host takes its address, and
    // previousBundle is read before the constructor changes the bundle path.
    app_test::SeamLog log;
    app_test::ScopedSeams seams{log};
    std::unique_ptr<SerialAPI> serial = app_test::simulatedSerial();
    zttest::TestCertificateAuthority authority;
    FakeWebHost host{FakeWebHost::Transport::Tls, &authority};
    QString previousBundle = caBundlePath();
    UpdateCheckOptions options;
    // Built last and reset first in the destructor, so the window goes away while the seams, the
    // host and the CA files it may use still exist.
    std::unique_ptr<zentrel_editor> window;

    explicit UpdateRig(const DocumentSpec &builtInSpec = DocumentSpec(), bool build = true)
    {
        // Settings and downloaded catalogs from an earlier test (whatsNew, editorVersion,
        // lastMessageVersion, an installed catalog) would change what the window does, so each rig
        // starts without them.
        app_test::clearSettings();
        QDir(catalogDownloadDir()).removeRecursively();
        setCaBundlePath(QString::fromStdString(authority.caCertificatePath()));
        // Both addresses point at the fake host; tests that need a closed port replace them, then
        // rebuild the window.
        options.versionDocument = QString::fromStdString(host.url("/version/v4/"));
        options.catalogRelease = QString::fromStdString(host.url("/releases/latest/download/ccnrpn.db"));
        options.newsKey = testKey();
        options.builtInDocument = builtIn(builtInSpec);
        // With build false a test can write settings or install a hub before the window reads
        // them, then call makeWindow itself.
        if (build)
            makeWindow();
    }
    void makeWindow()
    {
        qApp->setProperty("editorUiTestMode", true);
        EditorSeams withCheck = editorSeams();
        withCheck.makeUpdateCheck = [this](zentrel_editor *w) -> std::unique_ptr<IUpdateCheck> {
            return std::make_unique<UpdateCheck>(w, options);
        };
        setEditorSeams(std::move(withCheck));
        window = std::make_unique<zentrel_editor>(nullptr, serial.get());
        // The window sets the program's bundle while it is built; the downloads trust the test CA.
        setCaBundlePath(QString::fromStdString(authority.caCertificatePath()));
    }
    ~UpdateRig()
    {
        // The window goes first, then the test mode flag, the CA bundle and the catalog path it
        // may have changed are put back, so later tests start from the program's own state.
        window.reset();
        qApp->setProperty("editorUiTestMode", QVariant());
        setCaBundlePath(previousBundle);
        // The catalog tests install a downloaded catalog as the one in use; this drops that choice
        // before the download directory is removed.
        clearExplicitCatalogPath();
        QDir(catalogDownloadDir()).removeRecursively();
        app_test::clearSettings();
    }
    // A simulated hub on the serial layer of the window made next.
    void useHub(const SimHubConfig &config)
    {
        // A simulated hub on a manual clock standing at 0. It replaces the serial layer, and only
        // a window built afterwards uses it, so callers pass build false to the rig and call
        // makeWindow after this.
        auto hub = std::make_shared<SimHub>(config, std::make_shared<ManualSimClock>(0));
        serial = app_test::simulatedSerial({std::make_shared<SimHubPort>("/sim/hub0", hub)});
    }
    // The seam always makes an UpdateCheck, so the cast succeeds; a reference dynamic_cast would
    // throw std::bad_cast if it did not.
    UpdateCheck &check() { return dynamic_cast<UpdateCheck &>(window->updateCheck()); }
    void serve(const std::string &document) { host.answer("/version/v4/", answerOf(200, document)); }
    // The "r" property of every ccnrpn_up_done event, in log order, so a test can compare the
    // whole sequence of catalog outcomes at once.
    std::vector<QString> outcomes() const
    {
        std::vector<QString> names;
        for (const TelemetryEvent &event : log.events)
            if (event.name == QLatin1String("ccnrpn_up_done"))
                names.push_back(event.properties.value(QStringLiteral("r")).toString());
        return names;
    }
};

// ---- versions ------------------------------------------------------------------------------------

TEST(UpdateCheckVersions, VersionLessComparesNumberParts)
{
    struct Case { const char *a; const char *b; bool less; };
    // Number parts compare as numbers and non-numeric parts count as 0. So "1.x" equals "1.0" but
    // is less than "1.1", and missing parts count as 0, so "1.2" equals "1.2.0" and "" is below
    // "0.0.1". "1..2" has an empty middle part: 1,0,2 is below 1,0,3.
    const Case cases[] = {
        {"1.9", "1.10", true},   {"1.10", "1.9", false}, {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},
        {"1.x", "1.0", false},   {"1.0", "1.x", false},  {"1.x", "1.1", true},    {"", "0.0.1", true},
        {"1..2", "1.0.3", true}, {"2", "10", true},      {"1.2.3", "1.2.3", false},
        {"99999999999999999999999", "1", true}, // too large for a number: 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " < " + c.b);
        EXPECT_EQ(versionLess(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.less);
    }
    EXPECT_EQ(componentName(0), QStringLiteral("Editor"));
    EXPECT_EQ(componentName(2), QStringLiteral("Bootloader"));
    // Index 3 is past the last component, so its name is the error text.
    EXPECT_EQ(componentName(3), QStringLiteral("<Error>"));
}

// The document's editor 1.16.0 is older than the running 1.17.0. An important release is still
// offered because it differs, an unimportant older one is not, and a matching version is never
// offered.
TEST(UpdateCheckVersions, ImportantReleasesAreOfferedWheneverTheVersionDiffers)
{
    DocumentSpec spec;
    spec.editor = "1.16.0";
    UpdateRig rig;
    for (const bool important : {true, false}) {
        SCOPED_TRACE(important);
        spec.editorImportant = important;
        // The same rig's check is fed the document twice, so the second iteration also proves that
        // applying a new latest block replaces the importance flag set by the first.
        rig.check().applyNewsLatest(readNewsLatest(parsed(spec)));
        EXPECT_EQ(rig.check().isComponentUpdateAvailable(QStringLiteral("1.17.0"), 0), important);
        EXPECT_FALSE(rig.check().isComponentUpdateAvailable(QStringLiteral("1.16.0"), 0));
    }
    // The editor's download is the running platform's; the bootloader never has an entry.
    EXPECT_EQ(rig.check().component(0).url, QStringLiteral("https://dl.example/x.tgz"));
    // Component 1 takes the firmware entry's single URL.
    EXPECT_EQ(rig.check().component(1).url, QStringLiteral("https://dl.example/fw.vfw"));
    EXPECT_FALSE(rig.check().isComponentUpdateAvailable(QStringLiteral("0.0.1"), 2));
}

// ---- the changelog -------------------------------------------------------------------------------

TEST(WhatsNew, AMessageForBothComponentsOffersTheEditorUnderEitherFilter)
{
    // No rig runs here, so settings are cleared directly before the dialogs are built.
    app_test::clearSettings();
    DocumentSpec spec;
    spec.entries = R"("2026.01.10": {"messages": [{"text": "Both", "discussion_url": "https://talk.example/1",
        "tags": [{"name": "editor", "version": "1.18.0"}, {"name": "firmware", "version": "1.5.0"}]}]})";
    spec.editor = "1.18.0";
    const rapidjson::Document document = parsed(spec);
    ASSERT_TRUE(isNewsDocument(document));

    // Arguments: no device (false), running editor 1.17.0 and no firmware version. A message
    // tagged for both components becomes one _BOTH_ block whose heading names both versions,
    // followed by its discussion link.
    const ChangelogText text = buildChangelogMarkdown(document, false, QStringLiteral("1.17.0"), QString());
    EXPECT_TRUE(text.markdown.contains("<div>_BOTH_</div>### Newer Editor 1.18.0 & Firmware 1.5.0\nBoth\n"
                                       "[Discussion](https://talk.example/1)\n<div>_END_</div>\n"))
        << text.markdown.toStdString();
    EXPECT_TRUE(text.newerEditor);
    EXPECT_FALSE(text.newerFirmware) << "no device: no firmware status";

    WhatsNewDialog dialog(nullptr, nullptr);
    dialog.showChangelog(document, readNewsLatest(document), false, QString(), WHATS_NEW_COMMAND, false);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Editor Update Available"));
    EXPECT_EQ(dialog.actionButton()->text(), QStringLiteral("&Download Latest Editor"));
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("&Cancel"));
    EXPECT_FALSE(dialog.actionButton()->isHidden());
    // The & of the markdown heading appears escaped as &amp; in the browser's HTML.
    const auto heading = QStringLiteral("Newer Editor 1.18.0 &amp; Firmware 1.5.0");
    EXPECT_TRUE(dialog.browser()->html().contains(heading)) << dialog.browser()->html().toStdString();
    // A block tagged for both stays visible while either filter box is checked.
    dialog.editorBox()->setChecked(false);
    EXPECT_TRUE(dialog.browser()->html().contains(heading));
    dialog.editorBox()->setChecked(true);
    dialog.firmwareBox()->setChecked(false);
    EXPECT_TRUE(dialog.browser()->html().contains(heading));
    dialog.editorBox()->setChecked(false);
    // With both filter boxes unchecked, the block disappears and the placeholder text is shown
    // instead.
    EXPECT_TRUE(dialog.browser()->html().contains(QStringLiteral("You are curious! :)")));
    EXPECT_FALSE(dialog.browser()->html().contains(heading));
}

TEST(WhatsNew, OffersAndLayouts)
{
    app_test::clearSettings();
    DocumentSpec firmware;
    // The second entry has an empty tag list, which the dialog must turn into no block at all.
    firmware.entries = R"("2026.01.10": {"messages": [{"text": "Faster", "tags": [{"name": "firmware", "version": "1.5.0"}]}]},
        "2026.01.09": {"messages": [{"text": "Nothing tagged", "tags": []}]})";
    firmware.firmware = "1.5.0";
    const rapidjson::Document fw = parsed(firmware);
    {
        WhatsNewDialog dialog(nullptr, nullptr);
        // Device firmware 1.4.0 is older than the document's 1.5.0. With the firmware-update
        // reason and the last argument true, the dialog reads as required and starts with the
        // editor filter unchecked.
        dialog.showChangelog(fw, readNewsLatest(fw), false, QStringLiteral("1.4.0"), WHATS_NEW_FIRMWARE_UPDATE, true);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Firmware Update Required!"));
        EXPECT_FALSE(dialog.editorBox()->isChecked());
        EXPECT_EQ(dialog.actionButton()->text(), QStringLiteral("Up&date Firmware"));
        EXPECT_TRUE(dialog.infoLabel()->text().contains(QStringLiteral(" <b>It is a required update!</b>")));
        EXPECT_FALSE(dialog.changelogHtml().contains("Nothing tagged")) << "an untagged message makes no block";
        QSignalSpy done(&dialog, &QDialog::finished);
        dialog.actionButton()->click();
        ASSERT_EQ(done.count(), 1);
        // The firmware action finishes with code 5, just as the editor download finishes with 4 in
        // the download tests.
        EXPECT_EQ(done.front().front().toInt(), 5);
    }
    {
        WhatsNewDialog dialog(nullptr, nullptr);
        dialog.showChangelog(fw, readNewsLatest(fw), false, QStringLiteral("1.4.0"), WHATS_NEW_COMMAND, false);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Firmware Update Available"));
        EXPECT_TRUE(dialog.editorBox()->isChecked());
    }
    DocumentSpec empty;
    // An empty string leaves "entries" an empty object, so the changelog has no block and the
    // dialog falls back to its plain OK layout.
    empty.entries = "";
    const rapidjson::Document none = parsed(empty);
    {
        WhatsNewDialog dialog(nullptr, nullptr);
        // With the third argument true, the text names the document's editor release, 1.17.0 from
        // the default spec, as the end of the built-in changelog.
        dialog.showChangelog(none, readNewsLatest(none), true, QString(), WHATS_NEW_COMMAND, false);
        EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("OK"));
        EXPECT_TRUE(dialog.actionButton()->isHidden());
        EXPECT_TRUE(dialog.infoLabel()->isHidden());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("What's New?"));
        EXPECT_TRUE(dialog.browser()->html().contains(QStringLiteral("Using built-in changelog, up to version 1.17.0.")));
    }
    {
        WhatsNewDialog dialog(nullptr, nullptr);
        // An empty title gives the quoted default title, and message mode hides the filter
        // controls.
        dialog.showMessage(QString(), QStringLiteral("<p>Hello</p>"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("\"What's New?\""));
        EXPECT_TRUE(dialog.editorBox()->isHidden());
        EXPECT_TRUE(dialog.showLabel()->isHidden());
    }
}

// Enter closes What's New as its OK (or, with an offer, Cancel) button does, from the changelog
// that has the focus when it opens; an offer is taken only with its own button.
TEST(WhatsNew, EnterClosesItFromTheChangelog)
{
    app_test::clearSettings();
    DocumentSpec offer;
    offer.editor = "1.18.0";
    offer.entries = R"("2026.01.10": {"messages": [{"text": "Newer", "tags": [{"name": "editor", "version": "1.18.0"}]}]})";
    const rapidjson::Document newer = parsed(offer);
    const rapidjson::Document current = parsed(DocumentSpec());
    struct Case
    {
        const char *name;
        const rapidjson::Document *document; // null: message mode
        Qt::Key key;
    };
    const Case cases[] = {
        {"the changelog, Return", &current, Qt::Key_Return},
        {"the changelog, keypad Enter", &current, Qt::Key_Enter},
        {"an editor update offer", &newer, Qt::Key_Return},
        {"the news message", nullptr, Qt::Key_Return},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WhatsNewDialog dialog(nullptr, nullptr);
        if (c.document)
            dialog.showChangelog(*c.document, readNewsLatest(*c.document), false, QString(), WHATS_NEW_COMMAND, false);
        else
            dialog.showMessage(QStringLiteral("News"), QStringLiteral("<p>Hello</p>"));
        QSignalSpy done(&dialog, &QDialog::finished);
        dialog.show();
        // Focus is put on the browser, since it has the focus when the dialog opens and Enter must
        // work from there.
        dialog.browser()->setFocus();
        QTest::keyClick(dialog.browser(), c.key);
        ASSERT_EQ(done.count(), 1);
        // Every case, the offer included, must end as Closed: Enter never takes the offer, only
        // the action button does.
        EXPECT_EQ(done.front().front().toInt(), int(WhatsNewDialog::Closed));
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(WhatsNew, MarkerFilter)
{
    struct Case { const char *name; const char *html; bool editor; bool firmware; const char *expected; };
    // Traces: a marker line with its newline becomes an opening div with its class, and an END
    // line becomes "</div>". With editor false, the editor section goes with everything nested in
    // it. An open section with no END drops the rest of the text. An END with no newline after it
    // is still replaced, and a marker cut short stays as text.
    const Case cases[] = {
        {"replaced", "a<div>_EDITOR_</div>\nx<div>_END_</div>\nb", true, true, "a<div class=\"editor\">x</div>b"},
        {"nested editor section dropped", "a<div>_EDITOR_</div>\n<div>_FIRMWARE_</div>\ny<div>_END_</div>\nx<div>_END_</div>\nb",
         false, true, "ab"},
        {"both kept", "<div>_BOTH_</div>\nz<div>_END_</div>\n", false, false, "<div class=\"editor firmware\">z</div>"},
        {"unbalanced drops the rest", "a<div>_FIRMWARE_</div>\nrest", true, false, "a"},
        {"cut marker at the end", "a<div>_END_</div>", true, true, "a</div>"},
        {"half a marker is text", "a<div>_EDI", false, false, "a<div>_EDI"},
        {"no markers", "plain", false, false, "plain"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filterChangelogHtml(QByteArray(c.html), c.editor, c.firmware), QByteArray(c.expected));
    }
}

TEST(WhatsNew, ChangelogOfDocumentsOfAnyShape)
{
    // Values that are no object where the builder looks for members are passed over; a tagged
    // message among them still makes its block.
    struct Case { const char *name; const char *json; const char *expected; };
    const Case cases[] = {
        {"a string", R"("entries")", ""},
        {"an array", R"([{"entries": {}}])", ""},
        {"entries a string", R"({"entries": "x"})", ""},
        {"an entry a number", R"({"entries": {"2026.01.10": 5}})", ""},
        {"messages no objects", R"({"entries": {"2026.01.10": {"messages": ["x", 1, null]}}})", ""},
        {"tags a string", R"({"entries": {"2026.01.10": {"messages": [{"text": "a", "tags": "editor"}]}}})", ""},
        {"a tag among others", R"({"entries": {"2026.01.10": {"messages": [{"text": "a",
            "tags": ["x", 3, {"name": "editor", "version": "1.18.0"}]}]}}})",
         "### Newer Editor 1.18.0\na\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rapidjson::Document document;
        // Parsed without a signature, so the builder is given shapes no signed document from the
        // specs would have.
        document.Parse(c.json);
        ASSERT_FALSE(document.HasParseError());
        const ChangelogText text = buildChangelogMarkdown(document, false, QStringLiteral("1.17.0"), QString());
        // An empty expected text means the markdown must be entirely empty, not merely without a
        // block.
        if (*c.expected) {
            EXPECT_TRUE(text.markdown.contains(c.expected)) << text.markdown.toStdString();
        } else {
            EXPECT_EQ(text.markdown, QByteArray());
        }
    }
}

// ---- the check -----------------------------------------------------------------------------------

TEST(UpdateCheckRun, UpToDateStoresTheDocument)
{
    UpdateRig rig;
    // The default spec matches the running editor, so a check that is not silent ends with one "up
    // to date" box.
    const std::string document = signedDocument(DocumentSpec());
    rig.serve(document);
    Dialogs dialogs;
    EXPECT_TRUE(rig.window->runUpdateCheck(false));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().front().title, QStringLiteral("Already Up To Date!"));
    EXPECT_EQ(dialogs.messages().front().text, QStringLiteral("The Editor version 1.17.0 is the latest available!"));
    // The downloaded text is stored byte for byte, signature included, under version3/whatsNew.
    EXPECT_EQ(setting(QStringLiteral("version3"), QStringLiteral("whatsNew")).toByteArray(),
              QByteArray::fromStdString(document));
    EXPECT_EQ(rig.host.requestCount("/version/v4/"), 1);
}

TEST(UpdateCheckRun, FailuresStoreNothingAndSilentChecksSayNothing)
{
    std::string tampered = signedDocument(DocumentSpec());
    // One character of the signed text is changed after signing ('N' of "New things" to 'n'), so
    // the text still parses but the signature no longer matches.
    tampered[tampered.find("New things")] = 'n';
    struct Case { const char *name; bool down; std::string body; const char *prefix; uint64_t size = 0; };
    const Case cases[] = {
        {"host down", true, "", "The network request failed with error 2! Please double-check"},
        {"bad signature", false, tampered, "Checking for updates failed, please check manually at "},
        // A document is read up to its bound and no further (a larger one ended the editor).
        {"as large as the bound", false, "", "Checking for updates failed, please check manually at ",
         uint64_t(CheckForUpdatesTask::kMaxDocumentBytes)},
        {"beyond the bound", false, "", "The network request failed with error 7! Please double-check",
         uint64_t(CheckForUpdatesTask::kMaxDocumentBytes) + 1},
    };
    for (const Case &c : cases) {
        for (const bool silent : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (silent ? " silent" : ""));
            // A fresh rig for every case and for every silent flag, so no document stored by an
            // earlier run could satisfy the final check.
            UpdateRig rig;
            if (c.down) {
                rig.options.versionDocument = QStringLiteral("https://127.0.0.1:1/version/v4/");
            } else if (c.size > 0) {
                WebAnswer large;
                large.patternLength = c.size;
                large.chunked = true; // no length announced: the bound holds while reading
                rig.host.answer("/version/v4/", large);
            } else {
                rig.serve(c.body);
            }
            // The window is rebuilt so the check is made from the options as changed above.
            rig.window.reset();
            rig.makeWindow();
            Dialogs dialogs;
            EXPECT_FALSE(rig.window->runUpdateCheck(silent));
            if (silent) {
                EXPECT_TRUE(dialogs.messages().isEmpty());
            } else {
                ASSERT_EQ(dialogs.messages().size(), 1);
                EXPECT_EQ(dialogs.messages().front().icon, QMessageBox::Critical);
                EXPECT_EQ(dialogs.messages().front().title, QStringLiteral("Update Check"));
                EXPECT_TRUE(dialogs.messages().front().text.startsWith(QLatin1String(c.prefix)))
                    << dialogs.messages().front().text.toStdString();
            }
            // Failures store nothing, whether the check is silent or not.
            EXPECT_FALSE(setting(QStringLiteral("version3"), QStringLiteral("whatsNew")).isValid());
        }
    }
}

// A failed check or catalog download keeps its text and adds why, as the HTTP client knows it: the
// host not found, the connection refused, no answer within the time-out, the certificate refused,
// or the status the host answered, with the host's address.
TEST(UpdateCheckRun, AFailedDownloadSaysWhy)
{
    // A second authority whose CA the downloads can be made to trust, so the host's certificate
    // from the rig's authority is refused.
    zttest::TestCertificateAuthority other("Another Test CA");
    struct Case
    {
        const char *name;
        bool closed;      // the address names a port nothing listens on
        bool resolves;    // the host lookup finds the host
        int status;       // the host's answer (0: none is scripted)
        bool held;        // the answer never comes
        bool otherCa;     // the downloads trust another CA
        const char *cause; // after "Could not reach the update service at <origin>"
    };
    const Case cases[] = {
        {"refused", true, true, 0, false, false, ": the connection was refused."},
        {"host not found", true, false, 0, false, false, ": the host was not found."},
        {"no answer", false, true, 200, true, false, ": no answer within 300 ms."},
        {"certificate", false, true, 200, false, true, ": its certificate was refused."},
        {"status", false, true, 404, false, false, nullptr},
    };
    // The version document is a download of bounded size, which has time-outs of its own.
    const WebGetTimeouts saved = webGetTimeouts(true);
    setWebGetTimeouts(true, {saved.connect, std::chrono::milliseconds(300), saved.write});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRig rig;
        QString origin = QString::fromStdString(rig.host.url("")).section(QLatin1Char('/'), 0, 2);
        if (c.closed) {
            origin = QStringLiteral("https://127.0.0.1:1");
            rig.options.versionDocument = origin + QStringLiteral("/version/v4/");
        } else if (c.status) {
            WebAnswer answer = answerOf(c.status, signedDocument(DocumentSpec()));
            answer.holdBeforeAnswer = c.held;
            rig.host.answer("/version/v4/", answer);
        }
        rig.window.reset();
        rig.makeWindow();
        if (c.otherCa)
            setCaBundlePath(QString::fromStdString(other.caCertificatePath()));
        // The lookup is replaced so "host not found" can be produced without DNS; the previous
        // lookup is restored right after the run.
        const HostLookup previous = setHostLookup([&c](const std::string &) { return c.resolves; });
        Dialogs dialogs;
        EXPECT_FALSE(rig.window->runUpdateCheck(false));
        setHostLookup(previous);
        // Lets the held answer end so the host can shut down with the rig.
        rig.host.release();
        ASSERT_EQ(dialogs.messages().size(), 1);
        const MessageBoxRequest box = dialogs.messages().front();
        EXPECT_TRUE(box.text.startsWith(QLatin1String("The network request failed with error "))) << box.text.toStdString();
        // Cases with no cause expect the status wording instead, here 404 from the rig's own
        // origin.
        EXPECT_EQ(box.informativeText,
                  c.cause ? QStringLiteral("Could not reach the update service at ") + origin + QLatin1String(c.cause)
                          : QStringLiteral("The update service at %1 answered with HTTP status %2.").arg(origin).arg(c.status));
    }
    setWebGetTimeouts(true, saved);

    // The catalog's download says it the same way.
    UpdateRig rig;
    // The catalog download is sent to the same closed port, and the window is rebuilt so its check
    // uses the new address.
    rig.options.catalogRelease = QStringLiteral("https://127.0.0.1:1/releases/latest/download/ccnrpn.db");
    rig.window.reset();
    rig.makeWindow();
    Dialogs dialogs;
    rig.window->updateParameterDatabase();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().front().text,
              QStringLiteral("The database download failed (error 2). Your current definitions have not changed."));
    EXPECT_EQ(dialogs.messages().front().informativeText,
              QStringLiteral("Could not reach the CC NRPN database download at https://127.0.0.1:1: the connection was "
                             "refused."));
}

TEST(UpdateCheckRun, ACancelledCheckShowsNothing)
{
    UpdateRig rig;
    // The answer is held, so the download is still in flight when the progress dialog is
    // cancelled.
    WebAnswer held = answerOf(200, signedDocument(DocumentSpec()));
    held.holdBeforeAnswer = true;
    rig.host.answer("/version/v4/", held);
    ScriptedDialogs boxes;
    boxes.answerExec([&rig](QDialog *dialog) {
        dialog->show();
        // Waits until the host has seen the request, then invokes canceled by name on the progress
        // dialog, as its Cancel button would.
        rig.host.waitForRequests(1, kWaitMs);
        QMetaObject::invokeMethod(dialog, "canceled");
        return dialog->result();
    });
    EXPECT_FALSE(rig.window->runUpdateCheck(false));
    EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 0);
    EXPECT_FALSE(setting(QStringLiteral("version3"), QStringLiteral("whatsNew")).isValid());
    // Releases the held answer only after the check has returned, so the cancel is what ended it.
    rig.host.release();
}

TEST(UpdateCheckRun, ANewerBuiltInDocumentKeepsItsReleases)
{
    DocumentSpec builtInSpec;
    // The built-in document is newer (42) than the downloaded one (41), so the built-in release
    // 1.17.5 is kept while the downloaded text is still stored.
    builtInSpec.wversion = 42;
    builtInSpec.editor = "1.17.5";
    builtInSpec.entries = R"("2026.02.01": {"messages": [{"text": "Fixes", "tags": [{"name": "editor", "version": "1.17.5"}]}]})";
    UpdateRig rig(builtInSpec);
    DocumentSpec downloaded;
    downloaded.wversion = 41;
    downloaded.editor = "1.17.2";
    const std::string document = signedDocument(downloaded);
    rig.serve(document);
    Dialogs dialogs;
    dialogs.whatsNewResult = 0;
    // Silent, yet true and with an offer, because 1.17.5 is newer than the running 1.17.0.
    EXPECT_TRUE(rig.window->runUpdateCheck(true)) << "the built-in release is newer than this editor";
    EXPECT_EQ(rig.check().component(0).version, QStringLiteral("1.17.5"));
    EXPECT_EQ(setting(QStringLiteral("version3"), QStringLiteral("whatsNew")).toByteArray(),
              QByteArray::fromStdString(document));
    ASSERT_EQ(dialogs.whatsNew.size(), 1u);
    EXPECT_EQ(dialogs.whatsNew.front().title, QStringLiteral("Editor Update Available"));
}

TEST(UpdateCheckRun, StartUpShowsWhatsNewOncePerEditorVersion)
{
    UpdateRig rig;
    rig.serve(signedDocument(DocumentSpec()));
    rig.serve(signedDocument(DocumentSpec()));
    Dialogs dialogs;
    rig.window->runStartupUpdateCheck();
    EXPECT_EQ(dialogs.whatsNew.size(), 1u);
    EXPECT_EQ(setting(QStringLiteral("version3"), QStringLiteral("editorVersion")), QVariant("1.17.0"));
    rig.window->runStartupUpdateCheck();
    EXPECT_EQ(dialogs.whatsNew.size(), 1u) << "never again for this version";
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(rig.host.requestCount("/version/v4/"), 2);
}

TEST(UpdateCheckRun, TheNewsMessageIsShownOncePerVersion)
{
    DocumentSpec spec;
    // The window from 2020 to 2099 contains the present, so only the stored version decides
    // whether the message is shown.
    spec.message = R"({"version": 7, "start": "2020-01-01T00:00:00Z", "end": "2099-01-01T00:00:00Z",
        "title": "", "contents": "<p>Hello</p>"})";
    // Built without a window, so the stored version 7 is in place before the window reads it at
    // construction.
    UpdateRig rig(DocumentSpec(), false);
    writeSetting(QStringLiteral("version3"), QStringLiteral("lastMessageVersion"), 7);
    rig.makeWindow();
    ASSERT_EQ(rig.window->lastMessageVersion(), 7);
    rig.serve(signedDocument(spec));
    Dialogs dialogs;
    EXPECT_TRUE(rig.window->runUpdateCheck(false));
    EXPECT_TRUE(dialogs.whatsNew.empty()) << "the message seen last is not shown by itself";
    // A message already seen stays available from the menu; triggering that action shows it and
    // logs msg_shown.
    EXPECT_TRUE(rig.window->form().actionLatestMessage->isVisible());
    rig.window->form().actionLatestMessage->trigger();
    ASSERT_EQ(dialogs.whatsNew.size(), 1u);
    EXPECT_EQ(dialogs.whatsNew.front().title, QStringLiteral("\"What's New?\""));
    const TelemetryEvent *shown = rig.log.lastEvent("msg_shown");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(setting(QStringLiteral("version3"), QStringLiteral("lastMessageVersion")), QVariant(7));

    // A message of another version is shown by the check itself.
    writeSetting(QStringLiteral("version3"), QStringLiteral("lastMessageVersion"), 6);
    // Both the stored setting and the window's copy are moved back to 6, so the next check sees
    // the message as new, shows it by itself and advances to 7.
    rig.window->setLastMessageVersion(6);
    rig.serve(signedDocument(spec));
    rig.window->runUpdateCheck(true);
    EXPECT_EQ(dialogs.whatsNew.size(), 2u);
    EXPECT_EQ(rig.window->lastMessageVersion(), 7);
}

TEST(UpdateCheckRun, DownloadingTheEditorOpensThePlatformsAddressAndClosesWithoutAskingAgain)
{
    UpdateRig rig;
    rig.serve(signedDocument(newerEditor()));
    rig.window->show();
    // A modified document makes closing ask about unsaved changes; custom button 1 discards them
    // so the window can close.
    rig.window->setDocumentModified(true);
    RecordingUrlOpener opener;
    Dialogs dialogs;
    // Code 4 takes the editor download from What's New.
    dialogs.whatsNewResult = 4;
    dialogs.boxes.answerCustomButton(1); // "&Discard"
    EXPECT_TRUE(rig.window->runUpdateCheck(true));
    ASSERT_EQ(opener.opened().size(), 1);
    EXPECT_EQ(opener.opened().front(), QUrl(QStringLiteral("https://dl.example/x.tgz")));
    EXPECT_FALSE(rig.window->isVisible());
    EXPECT_EQ(dialogs.messages().size(), 1) << "one unsaved-changes question";
    const TelemetryEvent *started = rig.log.lastEvent("wn_started");
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->properties.value(QStringLiteral("s")).toInt(), 4);
}

// When no browser takes the editor's download, the user gets its address and the editor stays
// open (it closed, leaving nothing to download with).
TEST(UpdateCheckRun, ADownloadNoBrowserOpensIsReportedAndTheEditorStaysOpen)
{
    UpdateRig rig;
    rig.serve(signedDocument(newerEditor()));
    rig.window->show();
    // An opener that refuses, as when no browser takes the address.
    RecordingUrlOpener refusing(false);
    Dialogs dialogs;
    dialogs.whatsNewResult = 4;
    EXPECT_TRUE(rig.window->runUpdateCheck(true));
    ASSERT_EQ(refusing.opened().size(), 1);
    EXPECT_TRUE(rig.window->isVisible());
    ASSERT_EQ(dialogs.messages().size(), 1);
    // The box carries the platform's download address as selectable text, so the user can copy it.
    EXPECT_EQ(dialogs.messages().front().informativeText, QStringLiteral("https://dl.example/x.tgz"));
    EXPECT_TRUE(dialogs.messages().front().selectableText);
}

TEST(UpdateCheckRun, AConnectedHubWithOlderFirmwareIsOfferedTheUpdateOnlyWithAValidSerial)
{
    DocumentSpec builtInSpec;
    // The built-in document announces firmware 1.20.0 for the connected hub to be offered.
    builtInSpec.firmware = "1.20.0";
    builtInSpec.entries = R"("2026.02.01": {"messages": [{"text": "Quicker", "tags": [{"name": "firmware", "version": "1.20.0"}]}]})";
    for (const char *serial : {"ZT-0000001", "ZT-0000000"}) {
        SCOPED_TRACE(serial);
        UpdateRig rig(builtInSpec, false);
        SimHubConfig config;
        config.serial = serial;
        rig.useHub(config);
        rig.makeWindow();
        ASSERT_TRUE(rig.window->automaticUpdateCheck());
        Dialogs dialogs;
        // Connecting runs the automatic check, which offers the firmware only when the device's
        // serial number is valid; only ZT-0000001 is.
        rig.window->form().actionConnect->trigger();
        ASSERT_EQ(rig.window->hubMirror().status(), ZentrelSync::STATUS_IN_SYNC);
        const bool valid = rig.window->currentDevice().serialNumber.isValid();
        EXPECT_EQ(valid, std::string(serial) == "ZT-0000001");
        ASSERT_EQ(dialogs.whatsNew.size(), valid ? 1u : 0u);
        if (valid) {
            EXPECT_EQ(dialogs.whatsNew.front().title, QStringLiteral("Firmware Update Available"));
            EXPECT_EQ(dialogs.whatsNew.front().action, QStringLiteral("Up&date Firmware"));
        }
        EXPECT_TRUE(dialogs.messages().isEmpty());
        // Disconnected before the rig goes, so the next serial starts from a new hub.
        rig.window->hubMirror().disconnectDevice();
    }
}

// ---- the catalog ---------------------------------------------------------------------------------

QByteArray catalogBytes(const QString &directory, const char *product)
{
    const QString path = directory + QStringLiteral("/built.db");
    // The old file is removed first, since opening with CREATE would otherwise reuse it and the
    // schema would be run again on existing tables.
    QFile::remove(path);
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The schema plus one manufacturer, product, parameter and binding, enough for the installer
    // to accept the file; the product name is the caller's.
    const std::string sql = std::string(catalogSchemaSql()) +
                            "INSERT INTO manufacturers VALUES(1,'Acme');"
                            "INSERT INTO products VALUES(1,1,'" + product + "');"
                            "INSERT INTO parameters VALUES(1,1,'Cutoff','Filter',NULL,NULL);"
                            "INSERT INTO bindings VALUES(1,1,'CC',74,NULL,'7_msb',NULL,0,127,64,NULL,'any',0,0,0,"
                            "'0-based',NULL,NULL,NULL,NULL);";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes the fake host serves; their SHA-256 is the name the installed file is expected to
    // get.
    return file.readAll();
}

TEST(CatalogUpdate, Outcomes)
{
    UpdateRig rig;
    QTemporaryDir scratch;
    FakeWebHost second{FakeWebHost::Transport::Tls, &rig.authority};
    const QByteArray catalog = catalogBytes(scratch.path(), "Wave");
    const std::string path = "/releases/latest/download/ccnrpn.db";
    // The release page redirects to the file on a second host.
    WebAnswer redirect = answerOf(302, "");
    redirect.headers = {{"Location", second.url("/asset/ccnrpn.db")}};
    WebAnswer file = answerOf(200, catalog.toStdString());
    file.headers = {{"Last-Modified", "Wed, 01 May 2024 10:00:00 GMT"}};
    WebAnswer missing = answerOf(404, "missing");
    missing.times = 1;
    rig.host.answer(path, missing);
    redirect.times = 2;
    rig.host.answer(path, redirect);
    file.times = 2;
    second.answer("/asset/ccnrpn.db", file);
    const QString title = QStringLiteral("Update CC NRPN Database");

    {
        Dialogs dialogs;
        // First run: the 404 gives the download_failed text and leaves the definitions as they
        // were.
        rig.window->updateParameterDatabase();
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_EQ(dialogs.messages().front().title, title);
        EXPECT_EQ(dialogs.messages().front().text,
                  QStringLiteral("The database download failed (error 404). Your current definitions have not changed."));
    }
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(catalog, QCryptographicHash::Sha256).toHex());
    // The installed file is named by the hex SHA-256 of its bytes and gets a .json file beside it.
    const QString stored = QDir(catalogDownloadDir()).absoluteFilePath(sha + QStringLiteral(".db"));
    {
        Dialogs dialogs;
        rig.window->updateParameterDatabase();
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_EQ(dialogs.messages().front().text, QStringLiteral("CC NRPN definitions have been updated."));
        EXPECT_TRUE(QFile::exists(stored));
        EXPECT_TRUE(QFile::exists(stored + QStringLiteral(".json")));
        EXPECT_EQ(QFileInfo(parameterCatalogPath()).absoluteFilePath(), stored);
        EXPECT_TRUE(rig.window->form().actionUpdateParameterDatabase->isEnabled());
    }
    {
        Dialogs dialogs;
        // The same bytes again, which the test expects to count as already up to date.
        rig.window->updateParameterDatabase();
        ASSERT_EQ(dialogs.messages().size(), 1);
        EXPECT_EQ(dialogs.messages().front().text, QStringLiteral("Your CC NRPN definitions are already up to date."));
    }
    {
        WebAnswer held = answerOf(200, "x");
        held.holdBeforeAnswer = true;
        rig.host.answer(path, held);
        ScriptedDialogs boxes;
        boxes.answerExec([&rig](QDialog *dialog) {
            dialog->show();
            // The rig's host has seen three requests before this one, since the redirects went to
            // the second host, so four means this run's request has arrived.
            rig.host.waitForRequests(4, kWaitMs);
            QMetaObject::invokeMethod(dialog, "canceled");
            return dialog->result();
        });
        rig.window->updateParameterDatabase();
        EXPECT_EQ(boxes.count(ScriptedDialogs::Kind::MessageBox), 0);
        rig.host.release();
    }
    // One outcome per run in order; the cancelled run logs "canceled" even though it shows no box.
    EXPECT_EQ(rig.outcomes(), (std::vector<QString>{QStringLiteral("download_failed"), QStringLiteral("updated"),
                                                     QStringLiteral("up_to_date"), QStringLiteral("canceled")}));
    EXPECT_EQ(QFileInfo(parameterCatalogPath()).absoluteFilePath(), stored) << "the catalog in use stays";
}

TEST(CatalogUpdate, AFileThatDoesNotInstallKeepsTheCatalog)
{
    UpdateRig rig;
    const QString before = parameterCatalogPath();
    // A body that is not a database; it downloads fine but fails to install, so the catalog path
    // must not change.
    rig.host.answer("/releases/latest/download/ccnrpn.db", answerOf(200, "SQLite format 3 but not really"));
    Dialogs dialogs;
    rig.window->updateParameterDatabase();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().front().icon, QMessageBox::Warning);
    EXPECT_TRUE(dialogs.messages().front().text.startsWith(QStringLiteral(
        "The database update could not be installed. Your current definitions have not changed.\n\n")));
    EXPECT_EQ(rig.outcomes(), std::vector<QString>{QStringLiteral("install_failed")});
    EXPECT_EQ(parameterCatalogPath(), before);
}

} // namespace
} // namespace telemetry_test
