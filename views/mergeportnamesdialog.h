#pragma once

// The merge port names dialog: the port names of the main preset (the window's document) beside
// those of an incoming preset (a previewed document, or a preset file whose names are imported),
// one row per listed port of each merged name set, where the user takes the main name, takes the
// incoming name or types a merged one. It hands back the merged names and the mask of rows where the
// main name was not kept, and changes no document.
//
// Name arrays hold 64 names: index set * 32 + direction * 16 + port; set 0 the preset's own names,
// set 1 the device default names; direction 0 inputs, 1 outputs; ports 0-3 DIN MIDI A-D, 4-7 USB
// A-D, 8-15 virtual A-H. An empty name gives the port no name in that set. The window builds both
// arrays, constructs the dialog, asks hasNoRows, runs it modally and reads mergedNames and
// skippedPortsMask. GUI thread only.

#include <QColor>
#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class PortNameValidator;
class QGraphicsScene;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class MergePortNamesDialog;
}

// One listed port of one set. The widgets belong to the dialog through their Qt parents.
struct MergePortNameRow
{
    int set = 0;       // 0 preset names, 1 default names
    uint16_t pnid = 0; // direction * 16 + port
    QLabel *setLabel = nullptr;
    QLabel *portLabel = nullptr;
    QPushButton *buttons[2] = {nullptr, nullptr}; // 0 the main name, 1 the incoming name
    QLineEdit *mergedBox = nullptr;
    bool conflict = false;
};

class MergePortNamesDialog : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kNames = 64;

    // `previousMask` (may be null): the rows to start on the incoming name, as skippedPortsMask
    // gave them last time. `preferIncomingSet0/1`: without a mask, a port that only the incoming
    // preset names starts on the incoming name. `nameSets`: bit 0 lists set 0, bit 1 set 1.
    // `onlyDiffering` leaves out ports whose names and fallbacks agree; `savesDefaultsInUndo` says
    // whether the caller keeps default-name changes in the undo history; `skipVirtualPorts` leaves
    // out the virtual ports.
    MergePortNamesDialog(QWidget *parent, const uint64_t *previousMask, bool preferIncomingSet0,
                         bool preferIncomingSet1, const QString mainNames[kNames], const QString incomingNames[kNames],
                         int nameSets, bool onlyDiffering, bool savesDefaultsInUndo, bool skipVirtualPorts);
    ~MergePortNamesDialog() override;

    bool hasNoRows() const { return m_rows.empty(); }
    // Bit set * 32 + pnid of every row whose main button is not checked.
    uint64_t skippedPortsMask() const;
    // out[set * 32 + pnid] = the row's merged name, trimmed (the hub keeps names without outer
    // spaces, and only the trimmed name is held to the byte budget). Entries of ports without a row
    // are left as they are.
    void mergedNames(QString out[kNames]) const;

    const std::vector<MergePortNameRow> &rows() const { return m_rows; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addRow(int set, bool keepMain, uint16_t pnid, const QString &mainName, const QString &incomingName,
                const QString &placeholder);
    void onNameButtonChosen(int row, int which);
    void onMergedTextChanged(int row, const QString &text);
    // A default-name row's merged name is what its preset row falls back to.
    void renewPresetPlaceholder(int row);
    void updateStatus();
    void updatePreview(int row);
    void setupKeyboardNavigation();

    std::unique_ptr<Ui::MergePortNamesDialog> m_form;
    QGraphicsScene *m_previewScene;
    QColor m_baseColour;
    QColor m_conflictColour;
    std::vector<MergePortNameRow> m_rows;
    QWidget *m_lastBox;
    std::array<int32_t, 32> m_presetRowOfPnid;
    PortNameValidator *m_validator;
    bool m_starShown = false;
    bool m_defaultsChange = false;
    bool m_onlyDiffering;
    bool m_savesDefaultsInUndo;
    bool m_skipVirtualPorts;
    std::array<QString, kNames> m_mainNames;
    std::array<QString, kNames> m_incomingNames;
};

// The name a set falls back to for a port it leaves unnamed: for set 0 the set 1 name of `names`,
// else the built-in label; for set 1 the built-in label; empty for any other set.
QString fallbackPortName(const QString names[MergePortNamesDialog::kNames], int set, int direction, uint8_t port);

// The port column's text: the built-in label with the port kind between its words ("FROM MIDI A",
// "TO VIRTUAL H"); empty for a pnid above 31.
QString mergeRowPortLabel(uint16_t pnid);
