/*
 * Turns a reason and the current state into the prompts to offer, builds the message-box question
 * from those prompts, and maps the box's answer back to a choice. Each button and its choice are
 * appended together, so an answer's button index selects its choice directly.
 */
#include "app/unsavedchanges.h"

#include <QCoreApplication>

UnsavedChangesPrompts unsavedChangesPrompts(int reason, bool connected, bool hubPresetModified, bool windowModified)
{
    UnsavedChangesPrompts prompts;
    // Each reason first sets what it could ask for, and the state then filters it. E.g. reason 1
    // with a connected hub whose preset is not modified, and a modified window, gives only
    // askSave.
    switch (reason) {
    case 0:
    case 2:
    case 4:
    case 6:
        prompts.askSave = true;
        break;
    case 1:
    case 5:
        prompts.askStore = true;
        prompts.askSave = true;
        break;
    case 3:
        prompts.askStore = true;
        break;
    default:
        // An unknown reason returns both flags false without looking at the state.
        return prompts;
    }
    prompts.askStore = prompts.askStore && connected && hubPresetModified;
    prompts.askSave = prompts.askSave && windowModified;
    return prompts;
}

namespace {

// This local tr gives these free functions the "zentrel_editor" translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("zentrel_editor", text);
}

} // namespace

bool unsavedChangesQuestion(int reason, UnsavedChangesPrompts prompts, int currentPreset,
                            UnsavedChangesQuestion *question)
{
    const QString preset = QString::number(currentPreset + 1);
    QString text;
    switch (reason) {
    case 3:
        text = tr("Do you want to store the pipeline to the current preset (%1) on Zentrel?").arg(preset);
        break;
    case 6:
        text = tr("Preset got changed externally and there are unsaved changes in the pipeline, do you want to "
                  "save it?");
        break;
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
        // The store wording is used only when storing is the only offer; any file offer switches
        // to the save wording.
        text = prompts.askStore && !prompts.askSave
                   ? tr("Pipeline is not stored on current preset (%1), do you want to store it?").arg(preset)
                   : tr("Do you want to save the pipeline?");
        break;
    default:
        return false;
    }

    UnsavedChangesQuestion result;
    result.title = tr("Unsaved Changes");
    result.text = text;
    auto add = [&result](const QString &label, QMessageBox::ButtonRole role, UnsavedChangesChoice choice) {
        result.buttons.append(MessageBoxButton{label, role});
        result.choices.append(choice);
    };
    if (prompts.askStore)
        add(tr("&Save to Current Preset %1").arg(preset), QMessageBox::ActionRole, UnsavedChangesChoice::Store);
    if (prompts.askSave)
        add(tr("Save to &File"), QMessageBox::ActionRole, UnsavedChangesChoice::File);
    if (prompts.askStore && prompts.askSave)
        add(tr("Save to &Both"), QMessageBox::ActionRole, UnsavedChangesChoice::Both);
    // Discard and Cancel are always added, so with both prompts set there are five buttons in this
    // order: Store, File, Both, Discard, Cancel.
    add(tr("&Discard"), QMessageBox::ActionRole, UnsavedChangesChoice::Discard);
    add(tr("&Cancel"), QMessageBox::RejectRole, UnsavedChangesChoice::Cancel);
    // The store button when there is one, else the file button.
    result.defaultButton = (prompts.askStore || prompts.askSave) ? 0 : -1;
    *question = result;
    return true;
}

UnsavedChangesChoice unsavedChangesChoice(const UnsavedChangesQuestion &question, const MessageBoxAnswer &answer)
{
    // Any index outside the list, such as a negative one from a box closed without a custom
    // button, counts as Cancel.
    if (answer.customButton < 0 || answer.customButton >= question.choices.size())
        return UnsavedChangesChoice::Cancel;
    return question.choices.at(answer.customButton);
}
