// The What's New dialog: the changelog's Markdown, its marker filter, the offer texts and the form.

#include "telemetry/whatsnewdialog.h"

#include "telemetry/updatecheck.h"

#include "app/editortelemetry.h"
#include "app/telemetryevent.h"
#include "uicommon/lcdescriptionbrowser.h"
#include "uicommon/markdown.h"
#include "uicommon/settings.h"

#include "zentrelversion.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <array>
#include <cstring>

namespace {

// One changelog marker: the literal text looked for in the converted HTML, how many bytes the walk
// skips once it is found, and the HTML that stands in for a marker that is kept. For example, the
// END text is 16 characters and consumes 17.
struct Marker
{
    const char *text;
    int consumed; // the marker and the one character after it
    const char *replacement;
};

// These positions index kMarkers, so both must keep the same order. kEnd closes a section and the
// other three open one.
enum MarkerIndex { kEnd = 0, kEditor = 1, kFirmware = 2, kBoth = 3 };

// Each opening marker becomes a div whose class names the changelog it belongs to, and END becomes
// the closing div. The filter therefore produces balanced divs only while every opening marker has
// its END.
constexpr std::array<Marker, 4> kMarkers = {{
    {"<div>_END_</div>", 17, "</div>"},
    {"<div>_EDITOR_</div>", 20, "<div class=\"editor\">"},
    {"<div>_FIRMWARE_</div>", 22, "<div class=\"firmware\">"},
    {"<div>_BOTH_</div>", 18, "<div class=\"editor firmware\">"},
}};

// The earliest marker at or after `from`: its position (-1: none) and index.
int findMarker(const QByteArray &html, int from, int *index)
{
    // Searches for each of the four texts from `from` and keeps the smallest hit. For example,
    // EDITOR at 40 and END at 10 give 10 with index kEnd. When nothing is found, *index is left as
    // the caller set it.
    int best = -1;
    for (int i = 0; i < int(kMarkers.size()); ++i) {
        const int at = html.indexOf(kMarkers[size_t(i)].text, from);
        if (at >= 0 && (best < 0 || at < best)) {
            best = at;
            *index = i;
        }
    }
    return best;
}

// Where the walk goes on after a marker at `at`: past the characters it consumes, never past the end.
int afterMarker(const QByteArray &html, int at, int index)
{
    // Clamps the position so that a marker at the very end, with no character after it, cannot
    // push the walk past the data. For example, size 100 with END at 84 gives min(100, 101) = 100.
    return std::min(html.size(), at + kMarkers[size_t(index)].consumed);
}

// The member's value when `object` is an object holding it, else null (MemberEnd() of a value that
// is no object is not defined).
const rapidjson::Value *memberOf(const rapidjson::Value &object, const char *name)
{
    // Both helpers check IsObject first, so malformed entries, messages or tags simply read as
    // absent.
    if (!object.IsObject())
        return nullptr;
    const auto member = object.FindMember(name);
    return member == object.MemberEnd() ? nullptr : &member->value;
}

// Returns an empty text when `object` is no object, lacks the member or holds a non-string there.
// The length is passed explicitly, so the whole UTF-8 string is taken.
QString text(const rapidjson::Value &object, const char *name)
{
    if (!object.IsObject())
        return QString();
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd() || !member->value.IsString())
        return QString();
    return QString::fromUtf8(member->value.GetString(), int(member->value.GetStringLength()));
}

// Assumes a valid MarkerIndex; there is no bounds check.
const char *markerText(int index)
{
    return kMarkers[size_t(index)].text;
}

// Gives "Newer " when `installed` is older than `offered`, "Current " when the two texts are
// equal, and nothing otherwise. *newer is only ever set, never cleared, so it collects the result
// over all entries. For example, "1.2" against "1.10" is newer because the parts compare as 2 <
// 10.
QString statusWord(const QString &installed, const QString &offered, bool *newer)
{
    if (versionLess(installed, offered)) {
        *newer = true;
        return QStringLiteral("Newer ");
    }
    return installed == offered ? QStringLiteral("Current ") : QString();
}

} // namespace

// Writes one Markdown block per dated entry of "entries", in document order. Each block is wrapped
// in an outer marker, and every editor or firmware section inside it has its own marker and END,
// nested so that filterChangelogHtml can drop them. The Newer flags are collected on the way.
ChangelogText buildChangelogMarkdown(const rapidjson::Value &document, bool builtInNote,
                                     const QString &applicationVersion, const QString &currentFirmware)
{
    ChangelogText result;
    QString out;
    if (builtInNote)
        out += QStringLiteral("**Using built-in changelog, up to version ") + applicationVersion + QStringLiteral(".**\n");
    // Without an "entries" object, the result holds only the built-in note, if there is one.
    const rapidjson::Value *entries = memberOf(document, "entries");
    if (!entries || !entries->IsObject()) {
        result.markdown = out.toUtf8();
        return result;
    }
    // Each member name is the entry's date, used as the block's heading.
    for (const auto &entry : entries->GetObject()) {
        const QString date = QString::fromUtf8(entry.name.GetString(), int(entry.name.GetStringLength()));
        QString editorText, editorVersion, editorLink, firmwareText, firmwareVersion, firmwareLink;
        const rapidjson::Value *messages = memberOf(entry.value, "messages");
        if (messages && messages->IsArray()) {
            // A later message of the same kind replaces the text and link of an earlier one. A
            // message tagged both editor and firmware counts as editor text only, though both
            // versions are recorded.
            for (const rapidjson::Value &message : messages->GetArray()) {
                const QString body = text(message, "text");
                const QString link = text(message, "discussion_url");
                bool editorTag = false;
                bool firmwareTag = false;
                const rapidjson::Value *tags = memberOf(message, "tags");
                if (tags && tags->IsArray()) {
                    for (const rapidjson::Value &tag : tags->GetArray()) {
                        const QString name = text(tag, "name");
                        if (name == QLatin1String("editor")) {
                            editorTag = true;
                            // Versions come from the tags, so a later tag of the same name
                            // overwrites an earlier one.
                            editorVersion = text(tag, "version");
                        } else if (name == QLatin1String("firmware")) {
                            firmwareTag = true;
                            firmwareVersion = text(tag, "version");
                        }
                    }
                }
                if (editorTag) {
                    editorText = body;
                    editorLink = link;
                } else if (firmwareTag) {
                    firmwareText = body;
                    firmwareLink = link;
                }
            }
        }
        // Entries without any version are left out even when they have text.
        if (editorVersion.isEmpty() && firmwareVersion.isEmpty())
            continue;

        // The outer marker reflects which versions the entry names. Hiding one kind drops the
        // whole entry only when it names just that kind, since BOTH is never dropped.
        const bool both = !editorVersion.isEmpty() && !firmwareVersion.isEmpty();
        out += QLatin1String(markerText(both ? kBoth : (!editorVersion.isEmpty() ? kEditor : kFirmware)));
        out += QStringLiteral("#") + date + QStringLiteral("\n");
        // With an empty editorVersion this yields nothing, because an empty text is neither newer
        // than nor equal to a real version.
        const QString editorStatus = statusWord(applicationVersion, editorVersion, &result.newerEditor);
        // Without a known firmware version, no firmware status is shown and newerFirmware stays
        // false.
        const QString firmwareStatus = currentFirmware.isEmpty()
                                           ? QString()
                                           : statusWord(currentFirmware, firmwareVersion, &result.newerFirmware);
        if (!editorText.isEmpty()) {
            // This case is a firmware version without separate firmware text, typically one
            // message tagged with both. It becomes one BOTH section headed "Editor x & Firmware y"
            // under the editor's text.
            const bool combined = firmwareText.isEmpty() && !firmwareVersion.isEmpty();
            out += QLatin1String(markerText(combined ? kBoth : kEditor));
            out += QStringLiteral("### ") + editorStatus + QStringLiteral("Editor ") + editorVersion;
            if (combined)
                out += QStringLiteral(" & ") + firmwareStatus + QStringLiteral("Firmware ") + firmwareVersion;
            out += QStringLiteral("\n") + editorText + QStringLiteral("\n[Discussion](") + editorLink +
                   QStringLiteral(")\n") + QLatin1String(markerText(kEnd)) + QStringLiteral("\n");
        }
        // A firmware message of its own gets a separate FIRMWARE section after the editor section.
        if (!firmwareText.isEmpty()) {
            out += QLatin1String(markerText(kFirmware)) + QStringLiteral("\n### ") + firmwareStatus +
                   QStringLiteral("Firmware ") + firmwareVersion + QStringLiteral("\n") + firmwareText +
                   QStringLiteral("\n[Discussion](") + firmwareLink + QStringLiteral(")\n") +
                   QLatin1String(markerText(kEnd)) + QStringLiteral("\n");
        }
        // Closes the entry's outer marker. Keeping one END per opening marker is what lets the
        // filter's depth count find the end of a dropped section.
        out += QLatin1String(markerText(kEnd));
    }
    result.markdown = out.toUtf8();
    return result;
}

// Copies the HTML between markers unchanged and turns kept markers into their div replacements. A
// hidden EDITOR or FIRMWARE section is dropped together with everything nested inside it.
QByteArray filterChangelogHtml(const QByteArray &html, bool showEditor, bool showFirmware)
{
    QByteArray out;
    out.reserve(html.size());
    int pos = 0;
    while (pos < html.size()) {
        int index = 0;
        const int at = findMarker(html, pos, &index);
        if (at < 0)
            break;
        out.append(html.constData() + pos, at - pos);
        // Only EDITOR and FIRMWARE sections are ever dropped. END and BOTH markers reached here
        // are always replaced.
        const bool drop = (index == kEditor && !showEditor) || (index == kFirmware && !showFirmware);
        if (!drop) {
            out.append(kMarkers[size_t(index)].replacement);
            pos = afterMarker(html, at, index);
            continue;
        }
        // Skips the section up to and including its matching END marker.
        int depth = 1;
        pos = afterMarker(html, at, index);
        while (depth > 0 && pos < html.size()) {
            int inner = 0;
            const int next = findMarker(html, pos, &inner);
            // An unbalanced section hides everything to the end of the HTML.
            if (next < 0) {
                pos = html.size();
                break;
            }
            depth += inner == kEnd ? -1 : 1;
            pos = afterMarker(html, next, inner);
        }
    }
    // Appends the text after the last marker, including when no marker was found at all.
    if (pos < html.size())
        out.append(html.constData() + pos, html.size() - pos);
    return out;
}

// Builds the form in code. Geometry saved by done() replaces the 1025×660 default.
WhatsNewDialog::WhatsNewDialog(QWidget *parent, IEditorTelemetry *telemetry)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_telemetry(telemetry)
{
    setObjectName(QStringLiteral("WhatsNewDialog"));
    resize(1025, 660);
    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_browser = new LCDescriptionBrowser(this);
    m_browser->setObjectName(QStringLiteral("browser"));
    m_browser->setMinimumSize(0, 0);
    m_browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_browser->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    m_browser->setOpenExternalLinks(false); // the browser hands web links to the URL opener itself
    m_verticalLayout->addWidget(m_browser);
    m_infoLabel = new QLabel(this);
    m_infoLabel->setObjectName(QStringLiteral("infoLabel"));
    m_infoLabel->setWordWrap(true);
    m_verticalLayout->addWidget(m_infoLabel);
    m_hboxLayout = new QHBoxLayout();
    m_hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    m_hboxLayout->setSpacing(6);
    m_hboxLayout->setContentsMargins(0, 0, 0, 0);
    m_lblShow = new QLabel(this);
    m_lblShow->setObjectName(QStringLiteral("lblShow"));
    m_hboxLayout->addWidget(m_lblShow);
    m_cbEditor = new QCheckBox(this);
    m_cbEditor->setObjectName(QStringLiteral("cbEditor"));
    m_cbEditor->setChecked(true);
    m_hboxLayout->addWidget(m_cbEditor);
    m_cbFirmware = new QCheckBox(this);
    m_cbFirmware->setObjectName(QStringLiteral("cbFirmware"));
    m_cbFirmware->setChecked(true);
    m_hboxLayout->addWidget(m_cbFirmware);
    m_hboxLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_btnAction = new QPushButton(this);
    m_btnAction->setObjectName(QStringLiteral("btnAction"));
    m_hboxLayout->addWidget(m_btnAction);
    m_btnOk = new QPushButton(this);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_hboxLayout->addWidget(m_btnOk);
    m_verticalLayout->addLayout(m_hboxLayout);
    // The "Show:" label hands focus to the editor checkbox.
    m_lblShow->setBuddy(m_cbEditor);
    setTabOrder(m_browser, m_cbEditor);
    setTabOrder(m_cbEditor, m_cbFirmware);
    setTabOrder(m_cbFirmware, m_btnAction);
    setTabOrder(m_btnAction, m_btnOk);

    setWindowTitle(tr("What's New?"));
    m_infoLabel->setText(tr("A firmware upgrade is <b>required</b>! The memory contents of Zentrel will be "
                            "automatically backed up and restored after upgrade."));
    m_lblShow->setText(tr("Show:"));
    m_cbEditor->setText(tr("&Editor Changelog"));
    m_cbFirmware->setText(tr("&Firmware Changelog"));
    m_btnAction->setText(tr("Download"));
    m_btnOk->setText(tr("OK"));

    // Enter closes the dialog from the changelog (which has the focus) as OK does; with an offer the
    // same button reads Cancel, so an update starts only from its own button.
    m_btnOk->setDefault(true);
    // OK or Cancel ends with QDialog::Rejected, while the action button ends with the result
    // chosen by showChangelog. Both go through the overridden done().
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnAction, &QPushButton::clicked, this, [this] { done(m_actionResult); });
    m_btnAction->hide();
    m_infoLabel->hide();
    // Blocks input only to the parent's window, not to the whole application.
    setWindowModality(Qt::WindowModal);
    connect(m_cbEditor, &QCheckBox::stateChanged, this, &WhatsNewDialog::onFiltersChanged);
    connect(m_cbFirmware, &QCheckBox::stateChanged, this, &WhatsNewDialog::onFiltersChanged);

    // Reads the geometry saved under "whatsnew/geometry".
    const std::shared_ptr<QSettings> settings = makeSettings();
    settings->beginGroup(QStringLiteral("whatsnew"));
    const QByteArray geometry = settings->value(QStringLiteral("geometry")).toByteArray();
    settings->endGroup();
    // When nothing is stored or the restore fails, the dialog takes 40% of the parent window's
    // width and 50% of its height, centred on it. For example, a 1600×1000 window gives a 640×500
    // dialog. Without a parent it keeps the default size.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        if (parent) {
            const QRect area = parent->window()->geometry();
            const QSize size(area.width() * 40 / 100, area.height() * 50 / 100);
            resize(size);
            move(area.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
}

WhatsNewDialog::~WhatsNewDialog() = default;

// Converts the changelog Markdown to HTML once and keeps it for render() to filter on every
// checkbox change. The form is then chosen from the Newer flags. Always returns true.
bool WhatsNewDialog::showChangelog(const rapidjson::Value &document, const NewsLatest &latest, bool builtInNote,
                                   const QString &currentFirmware, WhatsNewScenario scenario, bool required)
{
    const QString application = QString::fromLatin1(kApplicationVersion);
    const ChangelogText changelog = buildChangelogMarkdown(document, builtInNote, application, currentFirmware);
    std::string html;
    markdownToHtml(html, changelog.markdown.toStdString());
    m_changelogHtml = QByteArray(html.data(), int(html.size()));

    const bool newerEditor = changelog.newerEditor;
    const bool newerFirmware = changelog.newerFirmware;
    // A newer editor takes precedence: the firmware offer waits until the new editor runs, so only
    // the editor download is offered.
    if (newerEditor) {
        setWindowTitle(newerFirmware ? tr("Editor Update Required First") : tr("Editor Update Available"));
        m_infoLabel->setText(
            newerFirmware
                ? tr("<b>New Editor version %1 is available!</b> (Current version is %2). <b>New Firmware version %3 "
                     "is available too!</b> (Current version is %4).<br><br>First, update the Editor. After "
                     "restarting with the new Editor version, you will be able to update the Firmware.")
                      .arg(latest.editor.version, application, latest.firmware.version, currentFirmware)
                : tr("<b>New Editor version %1 is available!</b> (Current version is %2). Click the download button "
                     "below to get the new version. The Editor will close.")
                      .arg(latest.editor.version, application));
        m_btnAction->setText(tr("&Download Latest Editor"));
        m_btnOk->setText(tr("&Cancel"));
        m_btnAction->show();
        m_infoLabel->show();
        m_actionResult = DownloadEditor;
    } else if (newerFirmware) {
        // For a required firmware update, the editor changelog is unticked with signals blocked.
        // This stops onFiltersChanged from rendering now, and render() below then shows only
        // firmware sections.
        if (required) {
            setWindowTitle(tr("Firmware Update Required!"));
            m_cbEditor->blockSignals(true);
            m_cbEditor->setChecked(false);
            m_cbEditor->blockSignals(false);
        } else {
            setWindowTitle(tr("Firmware Update Available"));
        }
        m_infoLabel->setText(tr("<b>New Firmware version %1 is available!</b>%2 (Current version is %3). Click the "
                                "update button below to upgrade. The Zentrel's memory contents will be backed up and "
                                "restored automatically.")
                                 .arg(latest.firmware.version,
                                      required ? tr(" <b>It is a required update!</b>") : QString(), currentFirmware));
        m_btnAction->setText(tr("Up&date Firmware"));
        m_btnOk->setText(tr("&Cancel"));
        m_btnAction->show();
        m_infoLabel->show();
        m_actionResult = UpdateFirmware;
    } else {
        m_btnOk->setText(tr("OK"));
        m_btnAction->hide();
        m_infoLabel->hide();
        m_actionResult = Closed;
    }
    // Telemetry is optional; without it nothing is recorded.
    if (m_telemetry)
        m_telemetry->record(TelemetryEvent::wnShown(int(scenario), latest.editor.version, latest.firmware.version,
                                                    newerEditor, newerFirmware, required));
    render();
    return true;
}

// Shows the given HTML directly, without render(), so the filter checkboxes and the action are
// hidden and only OK remains. Returns true.
bool WhatsNewDialog::showMessage(const QString &title, const QString &contents)
{
    setWindowTitle(title.isEmpty() ? QStringLiteral("\"What's New?\"") : title);
    m_browser->setHtml(contents);
    m_lblShow->hide();
    m_btnAction->hide();
    m_cbEditor->hide();
    m_cbFirmware->hide();
    m_infoLabel->hide();
    return true;
}

// These checkboxes are two-state, so this guard ignores only a partial state that should not
// occur. Every other change rebuilds the page.
void WhatsNewDialog::onFiltersChanged(int state)
{
    if (state == Qt::PartiallyChecked)
        return;
    render();
}

// Wraps the filtered changelog in a page linked to the browser's stylesheet address. With both
// boxes unticked, a placeholder is shown instead of an empty page.
void WhatsNewDialog::render()
{
    QByteArray page = "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"zti:///style_with_lists\" />"
                      "</head><body>";
    if (!m_cbEditor->isChecked() && !m_cbFirmware->isChecked())
        page += "<div style=\"margin: auto;width: 50%;height: 50%;vertical-align: middle;text-align: center;"
                "padding:70px 0;\"><p>&nbsp;</p><p>You are curious! :)</p><p>Here's some blank space:</p></div>";
    else
        page += filterChangelogHtml(m_changelogHtml, m_cbEditor->isChecked(), m_cbFirmware->isChecked());
    page += "</body></html>";
    m_browser->setHtml(QString::fromUtf8(page));
}

// Every way of closing passes through here, since reject() calls done(). This records the close
// and saves the geometry that the constructor restores next time.
void WhatsNewDialog::done(int result)
{
    if (m_telemetry)
        m_telemetry->record(TelemetryEvent::wnClosed());
    const std::shared_ptr<QSettings> settings = makeSettings();
    settings->beginGroup(QStringLiteral("whatsnew"));
    settings->setValue(QStringLiteral("geometry"), saveGeometry());
    settings->endGroup();
    QDialog::done(result);
}
