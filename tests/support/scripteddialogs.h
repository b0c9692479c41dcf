#pragma once

// A scripted stand-in for the dialog seam (uicommon/dialogs.h). While it lives it is the current
// implementation: it records every message box, file dialog and modal dialog asked for and answers
// from its script instead of showing anything, then puts back the one it replaced. GUI thread.

#include "uicommon/dialogs.h"

#include <QList>
#include <QString>

#include <deque>
#include <functional>

class ScriptedDialogs : public IDialogs
{
public:
    enum class Kind { MessageBox, OpenFile, SaveFile, Exec, Window };

    struct Shown
    {
        Kind kind = Kind::MessageBox;
        MessageBoxRequest message; // MessageBox
        QString caption;           // file dialogs
        QString directory;
        QString filter;
        QString selectedFilter;
        QString dialogClass; // Exec and Window: the class name and window title
        QString dialogTitle;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;

    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    // The next answers, used in order, one list per kind of dialog. Without a scripted answer a
    // message box answers as closed without a click (NoButton, -1), a file dialog as cancelled
    // (empty path) and a dialog as rejected.
    void answerButton(QMessageBox::StandardButton button);
    void answerCustomButton(int index);
    // The handler sees the request while the box "is shown" (the window's hops may come in then,
    // as they do in the real box's event loop) and gives the answer.
    void answerMessage(std::function<MessageBoxAnswer(const MessageBoxRequest &)> handler);
    void answerFile(const QString &path);
    // A file answer that also picks the dialog's selected filter.
    void answerFile(const QString &path, const QString &selectedFilter);
    void answerExec(int result);
    // The handler sees the dialog while it "runs" (it may fill in fields) and gives the result.
    void answerExec(std::function<int(QDialog *)> handler);
    // The handler sees a window run by runWindow while it "shows" (it may press its buttons);
    // the window is closed afterwards when it is still visible. Without one it is just closed.
    void answerWindow(std::function<void(QWidget *)> handler);

    const QList<Shown> &shown() const { return m_shown; }
    int count(Kind kind) const;
    // The latest of that kind; a default record when there is none.
    Shown last(Kind kind) const;
    void clear();

    MessageBoxAnswer messageBox(const MessageBoxRequest &request) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter,
                         QString *selectedFilter, QFileDialog::Options options) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &directory, const QString &filter,
                         QString *selectedFilter, QFileDialog::Options options) override;
    int exec(QDialog *dialog) override;
    void runWindow(QWidget *window) override;

private:
    QString fileAnswer(Kind kind, const QString &caption, const QString &directory, const QString &filter,
                       QString *selectedFilter);

    IDialogs *m_previous = nullptr;
    QList<Shown> m_shown;
    std::deque<std::function<MessageBoxAnswer(const MessageBoxRequest &)>> m_messageAnswers;
    std::deque<QString> m_fileAnswers;
    std::deque<QString> m_fileFilters; // one per file answer; empty: leave the caller's filter
    std::deque<std::function<int(QDialog *)>> m_execAnswers;
    std::deque<std::function<void(QWidget *)>> m_windowAnswers;
};
