#pragma once

// A spin box over a controller value whose catalog parameter names its values: the value is shown
// as "<label> (<value>)", stepping moves from one named entry to the next (walking a continuous
// entry value by value and skipping values no entry names), and a "Choose value" button (or F4,
// or Alt+Down) opens a popup list of the entries within the spin box's range. Keyboard tracking
// is off, so the value changes when editing finishes. Owned by its Qt parent; GUI thread only.

#include "pipes/iparametercatalog.h"

#include <QSpinBox>

#include <vector>

class QListWidget;
class QToolButton;

class EnumSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    // `definition` is never null: the properties panel makes an EnumSpinBox only for parameters
    // that name their values. The spin box shares it for its whole life.
    EnumSpinBox(EnumDefinitionPtr definition, QWidget *parent);
    ~EnumSpinBox() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void stepBy(int steps) override;
    QValidator::State validate(QString &text, int &pos) const override;

    // True while the popup list is shown.
    bool isPopupVisible() const;
    // Opens the popup list of the entries within the range (nothing when none lies there).
    void showPopup();

    // The entries clipped to [lo, hi] (the two bounds sorted), empty ones dropped, ascending by min.
    static std::vector<EnumValue> visibleEntries(const EnumDefinition &definition, int minimum, int maximum);
    // `value` stepped `steps` times over the visible entries (see visibleEntries); a step without a
    // target ends the stepping.
    static int steppedValue(const std::vector<EnumValue> &entries, int value, int steps);

    QToolButton *chooseButton() const { return m_button; }
    QListWidget *popupList() const { return m_popup; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    StepEnabled stepEnabled() const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;

private:
    // The text without a "<label> (" prefix and ")" suffix of any entry; unchanged when none fits.
    QString stripped(const QString &text) const;
    // Selects the number in the line edit: the 100 of "Loud (100)".
    void selectNumber();
    // Takes the value of the popup row (when valid), hides the popup and takes the focus back.
    void chooseRow(int row);

    EnumDefinitionPtr m_definition;
    QToolButton *m_button = nullptr;
    QListWidget *m_popup = nullptr;
    std::vector<EnumValue> m_shownEntries;
};
