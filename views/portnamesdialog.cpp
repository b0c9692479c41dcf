/*
 * Dialog for editing port names, either a preset's names or the device defaults. The 32 line edits
 * are indexed by pnid, where pnid / 16 is the direction and pnid % 16 the port. Each text change
 * refreshes the preview, the conflict colours and the status hint. Event filters on the boxes and
 * on the dialog itself run a click mode, entered by holding Ctrl or by the Clear Defaults button,
 * in which a click copies or resets a name instead of editing it. The constructor must register
 * the boxes before reading their palette, cursor and tracking, which setClickMode later restores.
 */
#include "views/portnamesdialog.h"
#include "ui_portnamesdialog.h"

#include "views/portnamepreview.h"

#include "document/pipenameprovider.h"
#include "document/presetjsonimport.h"
#include "document/portnamevalidator.h"

#include "uicommon/statuslabel.h"
#include "uicommon/uiscale.h"

#include "pipes/ipipenameprovider.h"
#include "pipes/pipetypenames.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTimer>

namespace {

constexpr int kPortsPerDirection = 16;

int directionOf(int pnid)
{
    // pnid 20 gives direction 1 and port 4 (txtUsbOutA).
    return pnid / kPortsPerDirection;
}

uint8_t portOf(int pnid)
{
    return uint8_t(pnid % kPortsPerDirection);
}

// A tool tip that shows its text as it stands: names come from presets and files, and Qt would take
// a text that looks like markup for rich text.
QString plainToolTip(const QString &text)
{
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

} // namespace

PortNamesDialog::PortNamesDialog(QWidget *parent, IPipeNameProvider *provider, bool defaultsMode, bool deviceInSync,
                                 uint16_t port)
    : QDialog(parent)
    , m_defaultsMode(defaultsMode)
    , m_deviceInSync(deviceInSync)
    , m_provider(provider)
    , m_previewScene(new QGraphicsScene(this))
    , m_form(std::make_unique<Ui::PortNamesDialog>())
    , m_conflictColour(255, 174, 201)
    , m_overrideColour(205, 204, 255)
    , m_validator(new PortNameValidator(kPortNameByteLimit, this))
{
    m_form->setupUi(this);
    m_form->preview->viewport()->setFocusPolicy(Qt::NoFocus);
    m_previewScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_form->preview->setScene(m_previewScene);
    connect(m_form->btnCancel, &QPushButton::pressed, this, &QDialog::reject);
    connect(m_form->btnOK, &QPushButton::pressed, this, &QDialog::accept);

    // Out-of-range ports focus the first box.
    const int focused = port < kPortIds ? int(port) : 0;
    setWindowTitle(m_defaultsMode ? QStringLiteral("Edit Default Port Names...")
                                  : QStringLiteral("Edit Preset Port Names..."));

    registerBoxes();
    // The unhighlighted colour comes from the first box's palette before any box is recoloured.
    m_baseColour = m_boxes[0]->palette().color(QPalette::Base);

    if (m_defaultsMode) {
        // The hub keeps no default names of its virtual ports.
        for (int pnid = 0; pnid < kPortIds; ++pnid) {
            // Boxes of kind 2 ports are hidden in defaults mode; isEdited skips the same ports.
            if (portKind(portOf(pnid)) == 2)
                m_boxes[size_t(pnid)]->hide();
        }
        for (QWidget *label : {m_form->labelVirtualA, m_form->labelVirtualB, m_form->labelVirtualC,
                               m_form->labelVirtualD, m_form->labelVirtualE, m_form->labelVirtualF,
                               m_form->labelVirtualG, m_form->labelVirtualH, m_form->labelVirtualInput,
                               m_form->labelVirtualOutput})
            label->hide();
        // The dialog is made narrower once those boxes and labels are hidden.
        resize(width() * 2 / 3, height());
    }

    m_boxCursor = m_boxes[0]->cursor();
    for (size_t i = 0; i < m_boxes.size(); ++i) {
        // Each box's own mouse tracking is saved so setClickMode can restore it after a click mode
        // turns tracking on.
        m_boxTracking[i] = m_boxes[i]->hasMouseTracking();
        // The dialog filters events for every box, so presses in a click mode are handled here
        // instead of by the box.
        m_boxes[i]->installEventFilter(this);
        m_boxes[i]->setValidator(m_validator);
    }

    // setText emits textChanged, so filling also runs the per-box handlers; the explicit calls
    // below then cover the boxes that filling did not set.
    fillBoxes();

    QLineEdit *focusBox = m_boxes[size_t(focused)];
    focusBox->setFocus(Qt::OtherFocusReason);
    focusBox->selectAll();

    fixPortNamePreviewSize(m_form->preview, effectiveDpi(this));
    checkConflicts();
    updatePreview(focused);

    if (m_defaultsMode || m_deviceInSync)
        m_form->btnClearDefaults->hide();
    else
        connect(m_form->btnClearDefaults, &QPushButton::toggled, this, &PortNamesDialog::onClearDefaultsToggled);

    setClickMode(CLICK_NORMAL);
    installEventFilter(this);
}

PortNamesDialog::~PortNamesDialog() = default;

void PortNamesDialog::registerBoxes()
{
    Ui::PortNamesDialog &f = *m_form;
    const std::array<QLineEdit *, kPortIds> boxes = {
        f.txtMidiInA,     f.txtMidiInB,     f.txtMidiInC,     f.txtMidiInD,     f.txtUsbInA,      f.txtUsbInB,
        f.txtUsbInC,      f.txtUsbInD,      f.txtVirtualInA,  f.txtVirtualInB,  f.txtVirtualInC,  f.txtVirtualInD,
        f.txtVirtualInE,  f.txtVirtualInF,  f.txtVirtualInG,  f.txtVirtualInH,  f.txtMidiOutA,    f.txtMidiOutB,
        f.txtMidiOutC,    f.txtMidiOutD,    f.txtUsbOutA,     f.txtUsbOutB,     f.txtUsbOutC,     f.txtUsbOutD,
        f.txtVirtualOutA, f.txtVirtualOutB, f.txtVirtualOutC, f.txtVirtualOutD, f.txtVirtualOutE, f.txtVirtualOutF,
        f.txtVirtualOutG, f.txtVirtualOutH,
    };
    // The order of the list defines pnid: for each direction, MIDI ports at 0-3, USB at 4-7 and
    // virtual at 8-15.
    m_boxes = boxes;
    for (int pnid = 0; pnid < kPortIds; ++pnid) {
        QLineEdit *box = m_boxes[size_t(pnid)];
        // The pnid is kept on the box so pnidOf can map an event's target back to its index.
        box->setProperty("pnid", pnid);
        connect(box, &QLineEdit::textChanged, this, [this, pnid] {
            updatePreview(pnid);
            checkConflicts();
            updateHint();
        });
    }
}

void PortNamesDialog::fillBoxes()
{
    if (!m_provider)
        return;
    for (int pnid = 0; pnid < kPortIds; ++pnid) {
        QLineEdit *box = m_boxes[size_t(pnid)];
        const int direction = directionOf(pnid);
        const uint8_t port = portOf(pnid);
        int source = IPipeNameProvider::LABEL_NONE;
        if (!m_defaultsMode) {
            const QString best =
                m_provider->portLabel(&source, direction, port, IPipeNameProvider::LABEL_BEST_AVAILABLE);
            // In preset mode, a box holds text only when the preset itself names the port;
            // otherwise the default or generic name shows as the placeholder.
            if (source == IPipeNameProvider::LABEL_PRESET)
                box->setText(best);
            const QString fallback =
                m_provider->portLabel(nullptr, direction, port, IPipeNameProvider::LABEL_DEFAULT_OR_GENERIC);
            box->setPlaceholderText(fallback);
            // otherName holds the name from the other source, shown in the box's tool tip by
            // refreshBox.
            box->setProperty("otherName", fallback);
        } else {
            const QString fallback =
                m_provider->portLabel(&source, direction, port, IPipeNameProvider::LABEL_DEFAULT_OR_GENERIC);
            // In defaults mode, the text is the stored device default if there is one; the
            // preset's best name goes to otherName for the override tool tip.
            if (source == IPipeNameProvider::LABEL_DEVICE_DEFAULT)
                box->setText(fallback);
            box->setProperty("otherName",
                             m_provider->portLabel(nullptr, direction, port, IPipeNameProvider::LABEL_BEST_AVAILABLE));
        }
    }
}

void PortNamesDialog::names(QString out[kPortIds]) const
{
    for (int pnid = 0; pnid < kPortIds; ++pnid)
        out[pnid] = m_boxes[size_t(pnid)]->text().trimmed();
}

int PortNamesDialog::pnidOf(const QObject *object) const
{
    if (!object)
        return -1;
    const QVariant pnid = object->property("pnid");
    if (!pnid.isValid())
        return -1;
    const int value = pnid.toInt();
    // Anything without the property, out of range, or not the registered box at that index counts
    // as no box.
    return value >= 0 && value < kPortIds && m_boxes[size_t(value)] == object ? value : -1;
}

bool PortNamesDialog::isEdited(int pnid) const
{
    // Every port is edited in preset mode; in defaults mode, kind 2 ports are not.
    return !m_defaultsMode || portKind(portOf(pnid)) != 2;
}

bool PortNamesDialog::presetNames(int pnid) const
{
    if (!m_provider)
        return false;
    int source = IPipeNameProvider::LABEL_NONE;
    // Only the source is wanted; the label itself is discarded.
    m_provider->portLabel(&source, directionOf(pnid), portOf(pnid), IPipeNameProvider::LABEL_BEST_AVAILABLE);
    return source == IPipeNameProvider::LABEL_PRESET;
}

void PortNamesDialog::checkConflicts()
{
    m_conflicts.fill(false);
    // Names only clash within a group of one direction: ports 0-3, 4-7 and 8-15. Two MIDI inputs
    // both called Synth conflict; a MIDI input and a USB input with that name do not.
    static constexpr int kGroups[][2] = {{0, 4}, {4, 8}, {8, 16}};
    for (int direction = 0; direction < 2; ++direction) {
        for (const auto &group : kGroups) {
            for (int i = group[0]; i < group[1]; ++i) {
                const int a = direction * kPortsPerDirection + i;
                // Effective names include placeholders, so two empty boxes with the same fallback
                // name conflict too.
                const QString name = effectiveLineEditText(m_boxes[size_t(a)]);
                for (int j = i + 1; j < group[1]; ++j) {
                    const int b = direction * kPortsPerDirection + j;
                    if (name == effectiveLineEditText(m_boxes[size_t(b)])) {
                        // Both boxes of a clashing pair are marked, so a name shared by three
                        // boxes marks all three.
                        m_conflicts[size_t(a)] = true;
                        m_conflicts[size_t(b)] = true;
                    }
                }
            }
        }
    }
    for (int pnid = 0; pnid < kPortIds; ++pnid)
        refreshBox(pnid);
}

void PortNamesDialog::refreshBox(int pnid)
{
    QLineEdit *box = m_boxes[size_t(pnid)];
    // Only in defaults mode can a box be overridden, meaning the preset names that port.
    const bool overridden = m_defaultsMode && presetNames(pnid);
    const QString otherName = box->property("otherName").toString();
    QString toolTip;
    if (overridden)
        toolTip = plainToolTip(QStringLiteral("Name in Preset: %1").arg(otherName));
    else if (!m_defaultsMode && !box->text().isEmpty())
        toolTip = plainToolTip(QStringLiteral("Name in Device Defaults: %1").arg(otherName));
    box->setToolTip(toolTip);

    // Override colour wins over conflict colour, which wins over the base colour.
    const QColor &colour = overridden                 ? m_overrideColour
                           : m_conflicts[size_t(pnid)] ? m_conflictColour
                                                       : m_baseColour;
    QPalette palette = box->palette();
    // The palette is written only when any colour group differs from the wanted colour.
    if (palette.color(QPalette::Active, QPalette::Base) != colour
        || palette.color(QPalette::Inactive, QPalette::Base) != colour
        || palette.color(QPalette::Disabled, QPalette::Base) != colour) {
        palette.setColor(QPalette::Base, colour);
        box->setPalette(palette);
    }
}

void PortNamesDialog::setClickMode(int mode)
{
    m_clickMode = mode;
    QPushButton *clearDefaults = m_form->btnClearDefaults;
    {
        // Blocked so changing the button's check state does not re-enter this method through
        // onClearDefaultsToggled.
        const QSignalBlocker blocker(clearDefaults);
        clearDefaults->setChecked(mode == CLICK_CLEAR_DEFAULTS);
    }
    updateHint();
    if (mode == CLICK_NORMAL) {
        setCursor(Qt::ArrowCursor);
        for (size_t i = 0; i < m_boxes.size(); ++i) {
            m_boxes[i]->setCursor(m_boxCursor);
            // Normal mode puts back the cursor and tracking saved in the constructor.
            m_boxes[i]->setMouseTracking(m_boxTracking[i]);
        }
        setMouseTracking(false);
    } else {
        setCursor(Qt::PointingHandCursor);
        for (QLineEdit *box : m_boxes) {
            box->setCursor(Qt::PointingHandCursor);
            // Tracking is on in the click modes so MouseMove events arrive without a pressed
            // button and eventFilter can see Ctrl being released.
            box->setMouseTracking(true);
        }
        setMouseTracking(true);
    }
}

void PortNamesDialog::onClearDefaultsToggled(bool checked)
{
    setClickMode(checked ? CLICK_CLEAR_DEFAULTS : CLICK_NORMAL);
}

void PortNamesDialog::updateHint()
{
    bool anyEmpty = false;
    bool anyOverridden = false;
    bool anyConflict = false;
    for (int pnid = 0; pnid < kPortIds; ++pnid) {
        // Boxes hidden in defaults mode do not count toward any hint.
        if (!isEdited(pnid))
            continue;
        anyEmpty = anyEmpty || m_boxes[size_t(pnid)]->text().isEmpty();
        anyConflict = anyConflict || m_conflicts[size_t(pnid)];
        anyOverridden = anyOverridden || (m_defaultsMode && presetNames(pnid));
    }

    QString text;
    switch (m_clickMode) {
    case CLICK_CLEAR_DEFAULTS:
        text = QStringLiteral("Click on text boxes to reset the default device name with built-in one.");
        break;
    case CLICK_COPY:
        text = m_defaultsMode
                   ? QStringLiteral("Click on text boxes to replace the names with the ones from current preset.")
                   : QStringLiteral("Click on text boxes to replace the names with the ones from device defaults.");
        break;
    default:
        // The Ctrl tip appears only while some box shows a placeholder.
        if (anyEmpty) {
            text = QStringLiteral("Greyed out text shows %1 default names. Hold down Ctrl and click to copy the names "
                                  "from %2.")
                       .arg(m_defaultsMode ? QStringLiteral("factory") : QStringLiteral("device"),
                            m_defaultsMode ? QStringLiteral("current preset") : QStringLiteral("device defaults"));
        }
        break;
    }
    // Joins sentences with a single space, with no leading space for the first.
    auto add = [&text](const QString &sentence) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += sentence;
    };
    if (m_defaultsMode && anyOverridden)
        add(QStringLiteral("Boxes highlighted in purple indicate which names are overridden in the current preset."));
    if (anyConflict)
        add(QStringLiteral("Names highlighted in red indicate name conflicts."));
    if (m_defaultsMode)
        add(QStringLiteral("Default name edits are not stored in undo history."));
    setWrappedLabelText(m_form->lblStatus, text);
}

void PortNamesDialog::updatePreview(int pnid)
{
    if (pnid < 0 || pnid >= kPortIds)
        pnid = 0;
    showPortNamePreview(m_previewScene, m_form->preview, effectiveDpi(this), portOf(pnid),
                        effectiveLineEditText(m_boxes[size_t(pnid)]));
}

bool PortNamesDialog::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const int pnid = pnidOf(watched);
        // Presses go on as usual in normal mode and for the dialog itself, whose pnidOf is -1.
        if (pnid < 0 || m_clickMode == CLICK_NORMAL)
            break;
        QLineEdit *box = m_boxes[size_t(pnid)];
        const int direction = directionOf(pnid);
        const uint8_t port = portOf(pnid);
        if (m_clickMode == CLICK_COPY) {
            if (!m_defaultsMode) {
                // In preset mode the placeholder holds the device default or generic name, and it
                // becomes the text.
                box->setText(box->placeholderText());
            } else if (m_provider) {
                const QString preset =
                    m_provider->portLabel(nullptr, direction, port, IPipeNameProvider::LABEL_PRESET);
                // An empty preset name leaves the box unchanged.
                if (!preset.isEmpty())
                    box->setText(preset);
            }
        } else {
            // Clear-defaults mode resets the fallback shown as placeholder to the generic name;
            // typed text is kept.
            box->setPlaceholderText(
                m_provider ? m_provider->portLabel(nullptr, direction, port, IPipeNameProvider::LABEL_GENERIC)
                           : BasePipeNameProvider::genericPortLabel(direction, port));
            // The effective name changed although the text did not.
            emit box->textChanged(box->text());
        }
        // After the press has been dealt with, so that the box keeps the whole text selected.
        QTimer::singleShot(0, box, [box] {
            box->setFocus(Qt::OtherFocusReason);
            box->selectAll();
        });
        event->accept();
        // The press is consumed so the box does not move its cursor or drop the selection.
        return true;
    }
    case QEvent::MouseMove: {
        const bool ctrl = static_cast<QMouseEvent *>(event)->modifiers() & Qt::ControlModifier;
        if (m_clickMode == CLICK_COPY && !ctrl)
            setClickMode(CLICK_NORMAL);
        else if (m_clickMode == CLICK_NORMAL && ctrl)
            setClickMode(CLICK_COPY);
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & Qt::ControlModifier) {
            // Ctrl enters copy mode only from normal mode, so it does not cancel clear-defaults
            // mode.
            if (m_clickMode == CLICK_NORMAL)
                setClickMode(CLICK_COPY);
        } else if (event->type() == QEvent::KeyPress) {
            // Any other key press leaves either click mode.
            if (m_clickMode == CLICK_COPY || m_clickMode == CLICK_CLEAR_DEFAULTS) {
                setClickMode(CLICK_NORMAL);
                // Escape only leaves the click mode; the dialog stays open.
                if (key->key() == Qt::Key_Escape) {
                    event->accept();
                    return true;
                }
            }
        } else if (m_clickMode == CLICK_COPY) {
            // Releasing Ctrl ends copy mode.
            setClickMode(CLICK_NORMAL);
        }
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        const int pnid = pnidOf(watched);
        if (pnid >= 0) {
            // Tool tip and colour are refreshed, and the preview follows the focused box.
            refreshBox(pnid);
            if (event->type() == QEvent::FocusIn)
                updatePreview(pnid);
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void PortNamesDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Pending events such as layout requests are handled first so the layout's minimum height is
    // current when resizing.
    QCoreApplication::processEvents();
    // The smallest height the layout allows at the current width.
    resize(width(), 0);
}
