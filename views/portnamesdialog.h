#pragma once

// The port names dialog: one set of a preset's 32 port names, the preset's own names (preset mode)
// or the device default names (defaults mode), in one box per port (a port id, pnid, is direction
// * 16 + port: 0-15 inputs, 16-31 outputs; DIN MIDI A-D, USB A-D, virtual A-H within each). An
// empty box gives the port no name in this set, and its greyed-out placeholder shows the name that
// applies instead. Equal names within one direction and port kind are drawn in red, default names
// that the preset overrides in purple; the focused port's name is previewed on an Input pipe icon.
// With Ctrl held a click copies the name of the other set into a box; with "Clear Defaults" checked
// a click shows the built-in label in place of a box's default name.
//
// The window runs it modally and stores what `names` answers; the dialog changes no document. The
// name provider is not owned. GUI thread only.

#include <QColor>
#include <QCursor>
#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>

class IPipeNameProvider;
class PortNameValidator;
class QGraphicsScene;
class QLineEdit;

namespace Ui {
class PortNamesDialog;
}

class PortNamesDialog : public QDialog
{
    Q_OBJECT

public:
    enum ClickMode : int { CLICK_NORMAL = 0, CLICK_COPY = 1, CLICK_CLEAR_DEFAULTS = 2 };

    static constexpr int kPortIds = 32;

    // `port` is the pnid whose box takes the focus; 32 or above focuses MIDI input A.
    // `deviceInSync` only hides the Clear Defaults button.
    PortNamesDialog(QWidget *parent, IPipeNameProvider *provider, bool defaultsMode, bool deviceInSync,
                    uint16_t port);
    ~PortNamesDialog() override;

    // out[pnid] = the box's text, trimmed; an empty name gives the port no name in this set. The
    // boxes hidden in defaults mode answer the texts they were filled with.
    void names(QString out[kPortIds]) const;

    int clickMode() const { return m_clickMode; }
    bool defaultsMode() const { return m_defaultsMode; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void onClearDefaultsToggled(bool checked);

private:
    void registerBoxes();
    void fillBoxes();
    void setClickMode(int mode);
    // Marks every pair of equal effective names within a direction and port kind, then refreshes
    // every box.
    void checkConflicts();
    // The box's tool tip and colour from its conflict flag and whether the preset overrides it.
    void refreshBox(int pnid);
    void updateHint();
    void updatePreview(int pnid);
    // The pnid of a registered box, else -1.
    int pnidOf(const QObject *object) const;
    // Whether the dialog edits the port (defaults mode leaves the virtual ports out).
    bool isEdited(int pnid) const;
    // The mode 3 label's source: whether the preset names the port.
    bool presetNames(int pnid) const;

    bool m_defaultsMode;
    bool m_deviceInSync;
    IPipeNameProvider *m_provider;
    QGraphicsScene *m_previewScene;
    std::unique_ptr<Ui::PortNamesDialog> m_form;
    std::array<QLineEdit *, kPortIds> m_boxes{};
    std::array<bool, kPortIds> m_conflicts{};
    std::array<bool, kPortIds> m_boxTracking{};
    QColor m_baseColour;
    QColor m_conflictColour;
    QColor m_overrideColour;
    PortNameValidator *m_validator;
    QCursor m_boxCursor;
    int m_clickMode = CLICK_NORMAL;
};
