#pragma once

// The modal "Parameter Browser": the user searches the catalog's prepared entries by name,
// synthesizer, manufacturer, section or address, narrows them to one device, and chooses one
// binding of an entry through its protocol chips (or Return and the protocol menu). The dialog
// only returns the chosen binding JSON (chosenBinding() after Accepted); it changes nothing. It
// never waits for the background preparation: it shows "Loading parameters..." until the model
// has its entries. Its geometry is kept in the settings group "parameterpickerwindow". GUI thread;
// the caller runs it through the dialog seam (uicommon/dialogs.h).

#include <QDialog>
#include <QJsonObject>

#include <cstdint>

class BindingDelegate;
class DeviceFilter;
class IParameterCatalog;
class ParameterPickerModel;
class QDialogButtonBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QTimer;
class QToolButton;

class ParameterPicker : public QDialog
{
    Q_OBJECT

public:
    // `catalog` is not owned and need only live through construction. The device shown first is
    // the standard RPN list for `rpn`, else `productId` when it is not 0 (once the entries are
    // there, and only when the product has entries), else all devices. `ccOnly` offers only CC
    // bindings (for a controller number).
    ParameterPicker(const IParameterCatalog *catalog, uint16_t productId, bool ccOnly, QWidget *parent = nullptr,
                    bool rpn = false);
    ~ParameterPicker() override;

    // Empty until a binding was chosen.
    QJsonObject chosenBinding() const { return m_chosenBinding; }

    // Saves the geometry, then closes as usual; every way of closing passes here.
    void done(int result) override;

    // Chooses `protocol` for the visible row `row`: one binding of it accepts the dialog, several
    // open a menu of them at the cursor.
    void chooseBinding(int row, const QString &protocol);
    // The protocol menu of the current row, below it (Return or Enter in the list).
    void openProtocolMenu();

    ParameterPickerModel *model() const { return m_model; }
    DeviceFilter *deviceFilter() const { return m_deviceFilter; }

private:
    void refreshResults();
    void wireDeviceFilter();
    void onModelLoaded();
    void restoreWindowGeometry();
    void saveWindowGeometry();
    void acceptBinding(const QJsonObject &binding);

    QJsonObject m_chosenBinding;
    int m_initialDeviceId = -1;
    ParameterPickerModel *m_model = nullptr;
    QLineEdit *m_search = nullptr;
    QHBoxLayout *m_deviceRow = nullptr;
    DeviceFilter *m_deviceFilter = nullptr;
    QToolButton *m_clearDevice = nullptr;
    QListView *m_results = nullptr;
    BindingDelegate *m_delegate = nullptr;
    QLabel *m_status = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QTimer *m_searchTimer = nullptr;
};
