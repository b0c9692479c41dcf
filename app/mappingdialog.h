#pragma once

// The mapping dialog: a controller mapping of one parameter typed in by hand. It edits the
// trigger (CC, Note On, Note On & Note Off), the source port and channel, the controller or note
// number, the value mode, the range and the drop flag of a MidiMappings::param_info_t; the record's
// target pipe and parameter bytes are carried over, its chain link with the busy bit cleared. The
// window runs it for a new mapping (seeded with the latest one) and for an edited mapping row.
// The name provider and the properties model are not owned; the model may go away while the
// dialog runs. GUI thread only.

#include "pipecore/midimappings.h"
#include "pipes/ccpickerspinboxbase.h"

#include <QDialog>
#include <QPointer>

class IPipeNameProvider;
class PipeModel;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QSpinBox;

class MappingDialog : public QDialog
{
    Q_OBJECT

public:
    MappingDialog(QWidget *parent, const MidiMappings::param_info_t &record, const IPipeNameProvider *names,
                  PipeModel *model);
    ~MappingDialog() override;

    // Runs the dialog through the dialog seam; when accepted, the record takes the form's values
    // (a cancelled dialog leaves the record as it was).
    int exec() override;

    // The record: the initial one until an accepted exec.
    const MidiMappings::param_info_t &record() const { return m_record; }

    QComboBox *typeBox() const { return m_type; }
    QComboBox *portBox() const { return m_port; }
    CCPickerSpinBoxBase<NoteSpinBox> *idBox() const { return m_id; }
    QSpinBox *channelBox() const { return m_channel; }
    QComboBox *modeBox() const { return m_mode; }
    QSpinBox *lowBox() const { return m_low; }
    QSpinBox *highBox() const { return m_high; }
    QCheckBox *dropBox() const { return m_skip; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }

public slots:
    // The id shows a controller number for CC and a note otherwise; the picker only for CC.
    void onTypeChanged(int type);

private:
    void buildForm();
    void setId(int value, int type);
    void onChooseController();

    MidiMappings::param_info_t m_record;
    QPointer<PipeModel> m_model;
    QComboBox *m_type = nullptr;
    QComboBox *m_port = nullptr;
    CCPickerSpinBoxBase<NoteSpinBox> *m_id = nullptr;
    QSpinBox *m_channel = nullptr;
    QComboBox *m_mode = nullptr;
    QSpinBox *m_low = nullptr;
    QSpinBox *m_high = nullptr;
    QCheckBox *m_skip = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    bool m_running = false;
};
