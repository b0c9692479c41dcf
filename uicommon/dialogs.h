#pragma once

// The one door through which every editor library opens a message box, a question, a file dialog
// or a modal dialog of its own. The process has one current implementation: by default the real
// Qt dialogs; tests install a scripted one (tests/support/scripteddialogs.h), so that no test ever
// waits on a modal window. Code never calls QMessageBox's static functions, QFileDialog's static
// functions or QDialog::exec directly. GUI thread only.

#include <QDialog>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QString>

class QWidget;

// A button of a message box with a text of its own.
struct MessageBoxButton
{
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::ActionRole;
};

// One message box. Standard buttons come first in Qt's own order, then the custom buttons in the
// order given; a box with neither gets one Ok button.
struct MessageBoxRequest
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    QString informativeText; // empty: none
    // How the texts are read. Texts that come from outside (a service's message, a name) go as
    // PlainText, so that markup in them shows as typed; RichText boxes make their links clickable,
    // and a link goes to the URL opener (urlopener.h).
    Qt::TextFormat textFormat = Qt::AutoText;
    // The texts can be selected and copied with the mouse and the keyboard (an address to open by
    // hand).
    bool selectableText = false;
    Qt::WindowFlags windowFlags = {}; // empty: the box's own
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QList<MessageBoxButton> customButtons;
    int defaultCustomButton = -1; // index into customButtons; -1: none (a default standard button may be set)
};

// What the user clicked: a standard button, or the index of a custom button. Closing the box
// without a click gives the escape button's answer (Qt picks it), or NoButton and -1 without one.
struct MessageBoxAnswer
{
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    int customButton = -1;
};

class IDialogs
{
public:
    virtual ~IDialogs() = default;

    // Shows the box modally and answers the click.
    virtual MessageBoxAnswer messageBox(const MessageBoxRequest &request) = 0;
    // A file to read or to write; empty when cancelled. *selectedFilter (may be null) preselects a
    // filter and receives the one chosen.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &directory,
                                 const QString &filter, QString *selectedFilter = nullptr,
                                 QFileDialog::Options options = {}) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &directory,
                                 const QString &filter, QString *selectedFilter = nullptr,
                                 QFileDialog::Options options = {}) = 0;
    // Runs a dialog the caller built (and still owns) modally; its result code (QDialog::Accepted,
    // QDialog::Rejected or what the dialog passed to done()).
    virtual int exec(QDialog *dialog) = 0;
    // Shows a window that is not a dialog (the insert preview) window-modally and returns once it
    // is hidden; the caller still owns it. The Qt implementation waits in a local event loop, so
    // the caller's window stays responsive meanwhile.
    virtual void runWindow(QWidget *window);
};

// The current implementation; the Qt one unless another is installed.
IDialogs &dialogs();
// Makes `dialogs` (not owned; it must outlive its installation) current, or the Qt one again for
// null. Answers the one installed before (null when that was the Qt one), for restoring it.
IDialogs *setDialogs(IDialogs *dialogs);

// Shorthands through dialogs(): a box with one Ok button, and a question with the given buttons.
void showInformation(QWidget *parent, const QString &title, const QString &text);
void showWarning(QWidget *parent, const QString &title, const QString &text);
void showCritical(QWidget *parent, const QString &title, const QString &text);
QMessageBox::StandardButton askQuestion(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// A Yes/No question shown with the information icon; true when the answer is Yes.
bool confirmWithInformation(QWidget *parent, const QString &title, const QString &text);
