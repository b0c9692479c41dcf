#pragma once

// The What's New dialog: the news document's changelog as HTML under two filters (editor and
// firmware changes), which doubles as the offer of an editor or firmware update and as the viewer
// of the news document's message. The update check builds it on the stack, sets it up once
// (showChangelog or showMessage), runs it through the dialog seam and acts on its result: 0 closed,
// 4 download the latest editor, 5 update the firmware. GUI thread only.
//
// The changelog's sections are marked in the HTML by four markers ("<div>_EDITOR_</div>" and so
// on, each consumed with the one character after it); filterChangelogHtml turns them into
// classed divisions or drops the sections a cleared filter hides.

#include "app/updatecheck.h"

#include "telemetry/newsdocument.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

class IEditorTelemetry;
class LCDescriptionBrowser;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// What the changelog of a document says, before the HTML conversion.
struct ChangelogText
{
    QByteArray markdown;
    bool newerEditor = false;
    bool newerFirmware = false;
};

// The Markdown of the document's "entries" (see WhatsNewDialog::showChangelog): one block per date
// with a tagged message, headings marking the versions newer than `applicationVersion` and
// `currentFirmware` (empty: no firmware status). Safe on any JSON value.
ChangelogText buildChangelogMarkdown(const rapidjson::Value &document, bool builtInNote,
                                     const QString &applicationVersion, const QString &currentFirmware);

// The changelog HTML with its markers replaced, and editor-only or firmware-only sections dropped
// (nesting counted) when their filter is off. Reads nothing past the end of `html`.
QByteArray filterChangelogHtml(const QByteArray &html, bool showEditor, bool showFirmware);

class WhatsNewDialog : public QDialog
{
    Q_OBJECT

public:
    enum Result { Closed = 0, DownloadEditor = 4, UpdateFirmware = 5 };

    // `telemetry` (may be null) records the dialog's events; it must outlive the dialog.
    WhatsNewDialog(QWidget *parent, IEditorTelemetry *telemetry);
    ~WhatsNewDialog() override;

    // Changelog mode: the document's changelog, the offer that `latest` makes against this
    // editor and `currentFirmware` (empty: no device running its firmware). Returns true.
    bool showChangelog(const rapidjson::Value &document, const NewsLatest &latest, bool builtInNote,
                       const QString &currentFirmware, WhatsNewScenario scenario, bool required);
    // Message mode: the title (empty: "\"What's New?\"") and the HTML contents only.
    bool showMessage(const QString &title, const QString &contents);

    void done(int result) override;

    // The form, for tests.
    LCDescriptionBrowser *browser() const { return m_browser; }
    QLabel *infoLabel() const { return m_infoLabel; }
    QLabel *showLabel() const { return m_lblShow; }
    QCheckBox *editorBox() const { return m_cbEditor; }
    QCheckBox *firmwareBox() const { return m_cbFirmware; }
    QPushButton *actionButton() const { return m_btnAction; }
    QPushButton *okButton() const { return m_btnOk; }
    QByteArray changelogHtml() const { return m_changelogHtml; }

private slots:
    void onFiltersChanged(int state);

private:
    void render();

    IEditorTelemetry *m_telemetry;
    QByteArray m_changelogHtml;
    int m_actionResult = Closed;

    QVBoxLayout *m_verticalLayout = nullptr;
    LCDescriptionBrowser *m_browser = nullptr;
    QLabel *m_infoLabel = nullptr;
    QHBoxLayout *m_hboxLayout = nullptr;
    QLabel *m_lblShow = nullptr;
    QCheckBox *m_cbEditor = nullptr;
    QCheckBox *m_cbFirmware = nullptr;
    QPushButton *m_btnAction = nullptr;
    QPushButton *m_btnOk = nullptr;
};
