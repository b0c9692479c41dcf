/*
 * Records each dialog request in m_shown and answers it from per-kind queues of scripted answers,
 * first in first out, falling back to a cancel-like default when a queue is empty. Construction
 * installs the object as the current dialog implementation and destruction puts back the one it
 * replaced, so overlapping instances must end in the reverse order of their making. Message boxes,
 * modal dialogs and windows each take from their own queue, while both file dialogs share one pair
 * of queues.
 */
#include "scripteddialogs.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

ScriptedDialogs::ScriptedDialogs() : m_previous(setDialogs(this)) {}

ScriptedDialogs::~ScriptedDialogs()
{
    setDialogs(m_previous);
}

void ScriptedDialogs::answerButton(QMessageBox::StandardButton button)
{
    MessageBoxAnswer answer;
    answer.button = button;
    // Only the button is set, so every other answer field keeps its default; the handler ignores
    // the request.
    m_messageAnswers.push_back([answer](const MessageBoxRequest &) { return answer; });
}

void ScriptedDialogs::answerCustomButton(int index)
{
    MessageBoxAnswer answer;
    answer.customButton = index;
    m_messageAnswers.push_back([answer](const MessageBoxRequest &) { return answer; });
}

void ScriptedDialogs::answerMessage(std::function<MessageBoxAnswer(const MessageBoxRequest &)> handler)
{
    m_messageAnswers.push_back(std::move(handler));
}

void ScriptedDialogs::answerFile(const QString &path)
{
    m_fileAnswers.push_back(path);
    // The empty filter keeps the two file queues in step, one filter for each path.
    m_fileFilters.push_back(QString());
}

void ScriptedDialogs::answerFile(const QString &path, const QString &selectedFilter)
{
    m_fileAnswers.push_back(path);
    m_fileFilters.push_back(selectedFilter);
}

void ScriptedDialogs::answerExec(int result)
{
    m_execAnswers.push_back([result](QDialog *) { return result; });
}

void ScriptedDialogs::answerExec(std::function<int(QDialog *)> handler)
{
    m_execAnswers.push_back(std::move(handler));
}

int ScriptedDialogs::count(Kind kind) const
{
    int n = 0;
    // A linear scan, so the count covers every record since construction or the last clear.
    for (const Shown &shown : m_shown)
        n += shown.kind == kind ? 1 : 0;
    return n;
}

ScriptedDialogs::Shown ScriptedDialogs::last(Kind kind) const
{
    // Searches from the newest record back, so the most recent match wins.
    for (auto it = m_shown.crbegin(); it != m_shown.crend(); ++it) {
        if (it->kind == kind)
            return *it;
    }
    return {};
}

void ScriptedDialogs::clear()
{
    // Drops the records and every unused answer; the object stays installed.
    m_shown.clear();
    m_messageAnswers.clear();
    m_fileAnswers.clear();
    m_fileFilters.clear();
    m_execAnswers.clear();
    m_windowAnswers.clear();
}

MessageBoxAnswer ScriptedDialogs::messageBox(const MessageBoxRequest &request)
{
    Shown shown;
    shown.kind = Kind::MessageBox;
    shown.message = request;
    // Recorded before answering, so an unscripted box is still counted and found by last.
    m_shown.append(shown);
    if (m_messageAnswers.empty())
        return {};
    // Taken off the queue before it is called, so a box that the handler itself causes gets the
    // next answer rather than this one.
    const auto answer = std::move(m_messageAnswers.front());
    m_messageAnswers.pop_front();
    return answer(request);
}

QString ScriptedDialogs::fileAnswer(Kind kind, const QString &caption, const QString &directory,
                                    const QString &filter, QString *selectedFilter)
{
    Shown shown;
    shown.kind = kind;
    shown.caption = caption;
    shown.directory = directory;
    shown.filter = filter;
    // The filter as the caller passed it in, before any scripted filter replaces it.
    shown.selectedFilter = selectedFilter ? *selectedFilter : QString();
    m_shown.append(shown);
    if (m_fileAnswers.empty())
        return {};
    const QString path = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    const QString chosenFilter = m_fileFilters.front();
    m_fileFilters.pop_front();
    // An empty scripted filter leaves the caller's value as it was.
    if (selectedFilter && !chosenFilter.isEmpty())
        *selectedFilter = chosenFilter;
    return path;
}

QString ScriptedDialogs::openFileName(QWidget *, const QString &caption, const QString &directory,
                                      const QString &filter, QString *selectedFilter, QFileDialog::Options)
{
    return fileAnswer(Kind::OpenFile, caption, directory, filter, selectedFilter);
}

QString ScriptedDialogs::saveFileName(QWidget *, const QString &caption, const QString &directory,
                                      const QString &filter, QString *selectedFilter, QFileDialog::Options)
{
    return fileAnswer(Kind::SaveFile, caption, directory, filter, selectedFilter);
}

int ScriptedDialogs::exec(QDialog *dialog)
{
    Shown shown;
    shown.kind = Kind::Exec;
    // A null dialog is recorded with an empty class and title, and a scripted handler still
    // receives it as null.
    if (dialog) {
        shown.dialogClass = QString::fromLatin1(dialog->metaObject()->className());
        shown.dialogTitle = dialog->windowTitle();
    }
    m_shown.append(shown);
    if (m_execAnswers.empty())
        return QDialog::Rejected;
    // Popped before the call for the same reason as in messageBox: a dialog run from inside the
    // handler takes the next answer.
    auto handler = std::move(m_execAnswers.front());
    m_execAnswers.pop_front();
    return handler(dialog);
}

void ScriptedDialogs::answerWindow(std::function<void(QWidget *)> handler)
{
    m_windowAnswers.push_back(std::move(handler));
}

void ScriptedDialogs::runWindow(QWidget *window)
{
    Shown shown;
    shown.kind = Kind::Window;
    if (window) {
        shown.dialogClass = QString::fromLatin1(window->metaObject()->className());
        shown.dialogTitle = window->windowTitle();
    }
    m_shown.append(shown);
    // A null window is recorded but nothing is shown and no scripted answer is used.
    if (!window)
        return;
    // The handler may destroy the window, so afterwards it is reached only through the guard; a
    // window the handler already hid or closed is left alone.
    QPointer<QWidget> guard(window);
    window->show();
    if (!m_windowAnswers.empty()) {
        auto handler = std::move(m_windowAnswers.front());
        m_windowAnswers.pop_front();
        handler(window);
    }
    if (guard && guard->isVisible())
        guard->close();
}
