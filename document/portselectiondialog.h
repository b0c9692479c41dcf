#pragma once

// The small dialog of the context menu's "change the port of all pipes" entry: a list of the 16
// ports of one direction by their names, ports that would close a loop in the virtual routing
// greyed out. GUI thread only; run through the dialog seam.

#include <QDialog>
#include <QString>

#include <cstdint>

class QComboBox;

// The form "PortSelection", built in code: a combo "selection" of the 16 port names, "okButton",
// "cancelButton" and the note "label_2".
class PortSelectionDialog : public QDialog
{
    Q_OBJECT

public:
    PortSelectionDialog();

    QComboBox *selection() const { return m_selection; }
    // Replaces the items by the 16 names; a port not allowed gets no item flags (grey, not
    // selectable). Selects `current` mod 16 (a negative remainder selects nothing).
    void setPorts(int current, const bool allowed[16], const QString names[16]);

private:
    QComboBox *m_selection;
};

// Runs the dialog modally; true with the chosen port in `port` when it was accepted with a port
// selected.
bool runPortSelectionDialog(uint8_t &port, int current, const bool allowed[16], const QString names[16]);
