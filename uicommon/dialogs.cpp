/*
 * Routes every message box, file dialog and modal run through dialogs(), which returns the
 * installed IDialogs or else this file's QtDialogs object. The shorthands build a
 * MessageBoxRequest in showBox and read the answer's standard button. runWindow shows a plain
 * window window-modally and spins a local event loop. The loop ends when a HideWatcher sees the
 * window hide or be destroyed, or when the window's destroyed signal fires.
 */
#include "uicommon/dialogs.h"

#include "uicommon/urlopener.h"

#include <QAbstractButton>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {

// Ends a local event loop when the watched window hides or goes.
class HideWatcher final : public QObject
{
public:
    // The watcher does not remove its filter when it is destroyed; runWindow removes it while the
    // window still exists.
    HideWatcher(QWidget *window, QEventLoop *loop) : m_loop(loop) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide || event->type() == QEvent::Destroy)
            m_loop->quit();
        // The event is passed on, so the window still handles its own hide.
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop *m_loop;
};

} // namespace

void IDialogs::runWindow(QWidget *window)
{
    if (!window)
        return;
    // After the loop, the guard tells whether the window still exists, since work run inside the
    // loop may delete it.
    QPointer<QWidget> guard(window);
    window->setWindowModality(Qt::WindowModal);
    window->show();
    // A window still invisible after show() would never send Hide, and the loop would then never
    // end.
    if (!window->isVisible())
        return;
    QEventLoop loop;
    HideWatcher watcher(window, &loop);
    // A second way out, for a window deleted without its events reaching the filter.
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
    // This keeps a destroyed watcher from staying installed on a window that lives on.
    if (guard)
        guard->removeEventFilter(&watcher);
}

namespace {

// The real dialogs.
class QtDialogs final : public IDialogs
{
public:
    MessageBoxAnswer messageBox(const MessageBoxRequest &request) override
    {
        QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
        if (request.windowFlags)
            box.setWindowFlags(request.windowFlags);
        box.setTextFormat(request.textFormat);
        if (request.textFormat == Qt::RichText) {
            box.setTextInteractionFlags(Qt::TextBrowserInteraction);
            // Links go to the URL opener instead of straight to the desktop.
            if (QLabel *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
                label->setOpenExternalLinks(false);
                // The label is both sender and context, so the connection ends with the box; links
                // open relative to the box's window.
                QObject::connect(label, &QLabel::linkActivated, label,
                                 [label](const QString &link) { openWebUrlOrReport(label->window(), QUrl(link)); });
            }
        }
        if (!request.informativeText.isEmpty())
            box.setInformativeText(request.informativeText);
        if (request.selectableText) {
            for (QLabel *label : box.findChildren<QLabel *>()) {
                // Only Qt's own labels of the box, recognised by their object-name prefix, become
                // selectable; other labels keep their flags.
                if (label->objectName().startsWith(QLatin1String("qt_msgbox_")))
                    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::TextSelectableByMouse |
                                                   Qt::TextSelectableByKeyboard);
            }
        }
        QList<QAbstractButton *> custom;
        // The list holds the created buttons in request order, so a button's position in it is the
        // answer's customButton index.
        for (const MessageBoxButton &button : request.customButtons)
            custom.append(box.addButton(button.text, button.role));
        // A valid custom default wins. An out-of-range index falls through to the standard
        // default: with two custom buttons, an index of 2 leaves defaultButton in charge.
        if (request.defaultCustomButton >= 0 && request.defaultCustomButton < custom.size())
            box.setDefaultButton(static_cast<QPushButton *>(custom.at(request.defaultCustomButton)));
        else if (request.defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(request.defaultButton);
        box.exec();

        MessageBoxAnswer answer;
        QAbstractButton *clicked = box.clickedButton();
        if (!clicked)
            return answer;
        // A custom click answers its index and leaves button as NoButton; any other click is
        // mapped back to its standard button.
        const int index = custom.indexOf(clicked);
        if (index >= 0)
            answer.customButton = index;
        else
            answer.button = box.standardButton(clicked);
        return answer;
    }

    QString openFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter,
                         QString *selectedFilter, QFileDialog::Options options) override
    {
        return QFileDialog::getOpenFileName(parent, caption, directory, filter, selectedFilter, options);
    }

    QString saveFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter,
                         QString *selectedFilter, QFileDialog::Options options) override
    {
        return QFileDialog::getSaveFileName(parent, caption, directory, filter, selectedFilter, options);
    }

    // A null dialog counts as rejected, and nothing is shown.
    int exec(QDialog *dialog) override { return dialog ? dialog->exec() : QDialog::Rejected; }
};

// The fallback object; dialogs() returns it while g_installed is null.
QtDialogs g_qtDialogs;
IDialogs *g_installed = nullptr;

MessageBoxAnswer showBox(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    MessageBoxRequest request;
    request.icon = icon;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return dialogs().messageBox(request);
}

} // namespace

IDialogs &dialogs()
{
    return g_installed ? *g_installed : static_cast<IDialogs &>(g_qtDialogs);
}

IDialogs *setDialogs(IDialogs *dialogs)
{
    IDialogs *previous = g_installed;
    g_installed = dialogs;
    return previous;
}

void showInformation(QWidget *parent, const QString &title, const QString &text)
{
    showBox(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void showWarning(QWidget *parent, const QString &title, const QString &text)
{
    showBox(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void showCritical(QWidget *parent, const QString &title, const QString &text)
{
    showBox(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton askQuestion(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    // Only the standard button is answered here; customButton always stays -1.
    return showBox(QMessageBox::Question, parent, title, text, buttons, defaultButton).button;
}

bool confirmWithInformation(QWidget *parent, const QString &title, const QString &text)
{
    // Any answer other than Yes gives false, closing the box without a click included.
    return showBox(QMessageBox::Information, parent, title, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::NoButton)
               .button
           == QMessageBox::Yes;
}
