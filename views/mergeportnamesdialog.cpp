/*
 * Builds one row per listed port of each chosen name set, with main and incoming names compared
 * only after the validator's fixup. Each row has two checkable buttons and a merged line edit, and
 * the code keeps them in step: choosing a button copies its name into the edit, and typing
 * re-checks whichever button matches the text, or neither. Every change re-runs updateStatus,
 * which marks clashing names and rebuilds the hint text, and updatePreview, which renders the
 * row's port name. Arrow-key moves between row widgets go through dynamic properties set once all
 * rows exist, and holding Ctrl shows a pointing cursor.
 */
#include "views/mergeportnamesdialog.h"
#include "ui_mergeportnamesdialog.h"

#include "views/portnamepreview.h"

#include "document/pipelinemodel.h"
#include "document/pipenameprovider.h"
#include "document/presetjsonimport.h"
#include "document/portnamevalidator.h"

#include "uicommon/statuslabel.h"
#include "uicommon/uiscale.h"

#include "pipes/pipetypenames.h"

#include <QGraphicsScene>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// A name index is set * kNamesPerSet + direction * kPortsPerDirection + port, so a pnid (direction
// * 16 + port) runs from 0 to 31 within a set.
constexpr int kPortsPerDirection = 16;
constexpr int kNamesPerSet = 32;

// Dynamic property names: a button's raw and effective name, the row index every row widget
// carries, and its four arrow-key neighbours.
const char kValue[] = "value";
const char kEffectiveValue[] = "effectiveValue";
const char kItemId[] = "zt_item_id";
const char kUp[] = "zt_up";
const char kDown[] = "zt_down";
const char kLeft[] = "zt_left";
const char kRight[] = "zt_right";

void setNavigationTarget(QWidget *from, const char *name, QWidget *to)
{
    // The neighbour is wrapped as a QObject pointer; eventFilter unwraps it with value<QObject
    // *>() and qobject_cast.
    from->setProperty(name, QVariant::fromValue<QObject *>(to));
}

// A button shows a name as it stands: '&' would otherwise mark a shortcut.
QString buttonText(const QString &name)
{
    QString text = name;
    // Example: "Drum & Bass" becomes "Drum && Bass", which the button draws with a single
    // ampersand.
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace

QString fallbackPortName(const QString names[MergePortNamesDialog::kNames], int set, int direction, uint8_t port)
{
    // An out-of-range direction or port yields an empty name instead of an index outside the
    // array.
    if (direction < 0 || direction > 1 || port >= kPortsPerDirection)
        return {};
    switch (set) {
    case 0: {
        // Set 0 falls back to the set 1 entry of the same array: output port 5 reads index 32 + 16
        // + 5 = 53, and an empty entry there gives the generic label.
        const QString &defaultName = names[kNamesPerSet + direction * kPortsPerDirection + port];
        return defaultName.isEmpty() ? BasePipeNameProvider::genericPortLabel(direction, port) : defaultName;
    }
    case 1:
        return BasePipeNameProvider::genericPortLabel(direction, port);
    default:
        return {};
    }
}

QString mergeRowPortLabel(uint16_t pnid)
{
    int direction = 0;
    port_t port = 0;
    // If splitPortId rejects the pnid, the label is empty.
    if (!splitPortId(pnid, &direction, &port))
        return {};
    const QStringList words =
        BasePipeNameProvider::genericPortLabel(direction, port).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The kind goes between the first two words of the generic label, and any later words are
    // dropped.
    if (words.size() < 2)
        return {};
    QString kind;
    switch (portKind(port)) {
    case 0:
        kind = QStringLiteral("MIDI");
        break;
    case 1:
        kind = QStringLiteral("USB");
        break;
    case 2:
        kind = QStringLiteral("VIRTUAL");
        break;
    default:
        return {};
    }
    return QStringLiteral("%1 %2 %3").arg(words.at(0), kind, words.at(1));
}

MergePortNamesDialog::MergePortNamesDialog(QWidget *parent, const uint64_t *previousMask, bool preferIncomingSet0,
                                           bool preferIncomingSet1, const QString mainNames[kNames],
                                           const QString incomingNames[kNames], int nameSets, bool onlyDiffering,
                                           bool savesDefaultsInUndo, bool skipVirtualPorts)
    : QDialog(parent)
    , m_form(std::make_unique<Ui::MergePortNamesDialog>())
    , m_previewScene(new QGraphicsScene(this))
    , m_conflictColour(255, 174, 201)
    , m_validator(new PortNameValidator(kPortNameByteLimit, this))
    , m_onlyDiffering(onlyDiffering)
    , m_savesDefaultsInUndo(savesDefaultsInUndo)
    , m_skipVirtualPorts(skipVirtualPorts)
{
    m_form->setupUi(this);
    m_previewScene->setItemIndexMethod(QGraphicsScene::NoIndex);
    m_form->preview->setScene(m_previewScene);
    // The preview's viewport never takes focus, so it is no stop between the row widgets.
    m_form->preview->viewport()->setFocusPolicy(Qt::NoFocus);
    connect(m_form->btnOk, &QPushButton::pressed, this, &QDialog::accept);
    connect(m_form->btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The base colour comes from the first row's edit; updateStatus restores it once a conflict
    // clears.
    m_baseColour = m_form->edtPlaceholderMerged->palette().color(QPalette::Base);
    // The form's placeholder widgets form the first row, and m_lastBox is where each new row joins
    // the tab chain.
    m_lastBox = m_form->edtPlaceholderMerged;
    // -1 marks a pnid that has no preset row ahead of its default row.
    m_presetRowOfPnid.fill(-1);

    // Every comparison below sees the names as a merged box would hold them.
    for (int i = 0; i < kNames; ++i) {
        // A null array reads as all-empty names.
        m_mainNames[size_t(i)] = mainNames ? mainNames[i] : QString();
        m_incomingNames[size_t(i)] = incomingNames ? incomingNames[i] : QString();
        m_validator->fixup(m_mainNames[size_t(i)]);
        m_validator->fixup(m_incomingNames[size_t(i)]);
    }

    const bool preferIncoming[2] = {preferIncomingSet0, preferIncomingSet1};
    for (int set = 0; set < 2; ++set) {
        if (!(nameSets & (1 << set)))
            continue;
        for (int direction = 0; direction < 2; ++direction) {
            for (uint8_t port = 0; port < kPortsPerDirection; ++port) {
                const int i = set * kNamesPerSet + direction * kPortsPerDirection + port;
                if (m_skipVirtualPorts && portKind(port) == 2)
                    continue;
                const QString &a = m_mainNames[size_t(i)];
                const QString &b = m_incomingNames[size_t(i)];
                const QString placeholder = fallbackPortName(m_mainNames.data(), set, direction, port);
                // A port is left out only when both names and both fallbacks agree. For example,
                // two empty preset names stay listed if the two default names they fall back to
                // differ.
                if (m_onlyDiffering && a == b
                    && fallbackPortName(m_incomingNames.data(), set, direction, port) == placeholder)
                    continue;
                // A mask bit of 1 starts the row on the incoming name and overrides
                // preferIncoming. Without a mask, only a name that the main set leaves empty and
                // the incoming set fills starts there.
                bool keepMain = true;
                if (previousMask)
                    keepMain = ((*previousMask >> i) & 1u) == 0;
                else if (a != b && preferIncoming[set] && a.isEmpty())
                    keepMain = false;
                addRow(set, keepMain, uint16_t(direction * kPortsPerDirection + port), a, b, placeholder);
            }
        }
    }

    // Focus goes to the first row, which also makes it the row the preview first shows.
    if (!m_rows.empty())
        m_rows.front().mergedBox->setFocus(Qt::OtherFocusReason);

    fixPortNamePreviewSize(m_form->preview, effectiveDpi(this));
    // Navigation needs every row to exist, so it is set up only after the loop; the status and
    // preview calls then draw the starting state.
    setupKeyboardNavigation();
    updateStatus();
    updatePreview(0);
    installEventFilter(this);
}

MergePortNamesDialog::~MergePortNamesDialog() = default;

void MergePortNamesDialog::addRow(int set, bool keepMain, uint16_t pnid, const QString &mainName,
                                  const QString &incomingName, const QString &placeholder)
{
    // n is the new row's index; the lambdas capture it and it is stored as kItemId.
    const int n = int(m_rows.size());
    MergePortNameRow row;
    row.set = set;
    row.pnid = pnid;
    // The first row reuses the form's widgets, while later rows are created and placed in grid row
    // n + 1.
    if (n == 0) {
        row.setLabel = m_form->lblPlaceholderMemLoc;
        row.portLabel = m_form->lblPlaceholderPort;
        row.buttons[0] = m_form->btnPlaceholderCurrent;
        row.buttons[1] = m_form->btnPlaceholderIncoming;
        row.mergedBox = m_form->edtPlaceholderMerged;
    } else {
        QWidget *contents = m_form->scrollAreaWidgetContents;
        row.setLabel = new QLabel(contents);
        row.portLabel = new QLabel(contents);
        row.buttons[0] = new QPushButton(contents);
        row.buttons[1] = new QPushButton(contents);
        row.mergedBox = new QLineEdit(contents);
        for (QPushButton *button : row.buttons)
            button->setCheckable(true);

        QGridLayout *grid = m_form->gridMain;
        // The spacer is taken out and re-added below the new row, so it always stays under the
        // last row.
        grid->removeItem(m_form->verticalSpacer);
        grid->addWidget(row.setLabel, n + 1, 0);
        grid->addWidget(row.portLabel, n + 1, 1);
        grid->addWidget(row.buttons[0], n + 1, 2);
        grid->addWidget(row.buttons[1], n + 1, 3);
        grid->addWidget(row.mergedBox, n + 1, 4);
        // The tab chain runs main button, incoming button, merged box, then on to the next row.
        QWidget::setTabOrder(m_lastBox, row.buttons[0]);
        QWidget::setTabOrder(row.buttons[0], row.buttons[1]);
        QWidget::setTabOrder(row.buttons[1], row.mergedBox);
        m_lastBox = row.mergedBox;
        grid->addItem(m_form->verticalSpacer, n + 2, 0);
    }

    row.mergedBox->setValidator(m_validator);
    // Exactly one button starts checked.
    row.buttons[0]->setChecked(keepMain);
    row.buttons[1]->setChecked(!keepMain);
    row.mergedBox->setPlaceholderText(placeholder);

    int direction = 0;
    port_t port = 0;
    splitPortId(pnid, &direction, &port);
    const QString names[2] = {mainName, incomingName};
    const QString fallbacks[2] = {fallbackPortName(m_mainNames.data(), set, direction, port),
                                  fallbackPortName(m_incomingNames.data(), set, direction, port)};
    for (int which = 0; which < 2; ++which) {
        QPushButton *button = row.buttons[which];
        // An empty name shows its fallback behind "* ", and m_starShown makes updateStatus explain
        // the star.
        if (names[which].isEmpty()) {
            button->setText(QStringLiteral("* %1").arg(buttonText(fallbacks[which])));
            m_starShown = true;
        } else {
            button->setText(buttonText(names[which]));
        }
        // kValue holds the raw name, which may be empty; kEffectiveValue holds what the button
        // shows. A Ctrl-click copies the latter.
        button->setProperty(kValue, names[which]);
        button->setProperty(kEffectiveValue, names[which].isEmpty() ? fallbacks[which] : names[which]);
    }

    row.setLabel->setText(set == 0 ? QStringLiteral("Preset") : QStringLiteral("Default"));
    row.portLabel->setText(mergeRowPortLabel(pnid));
    row.mergedBox->setText(keepMain ? mainName : incomingName);

    // Set 0 rows are all added before set 1 rows, so a default row finds its preset row here only
    // when both sets are listed. The preset row's placeholder then follows this row's merged name,
    // since set 0 falls back to set 1.
    if (set == 1) {
        for (int other = 0; other < n; ++other) {
            if (m_rows[size_t(other)].pnid == pnid) {
                m_presetRowOfPnid[pnid] = other;
                m_rows[size_t(other)].mergedBox->setPlaceholderText(effectiveLineEditText(row.mergedBox));
                break;
            }
        }
    }

    // Carrying the row index and this filter lets focus-in refresh the preview and arrow keys move
    // between widgets.
    for (QWidget *widget : {static_cast<QWidget *>(row.buttons[0]), static_cast<QWidget *>(row.buttons[1]),
                            static_cast<QWidget *>(row.mergedBox)}) {
        widget->setProperty(kItemId, n);
        widget->installEventFilter(this);
    }
    // The row is copied into the vector, but the lambdas look it up by index, so reallocation
    // later leaves them valid.
    m_rows.push_back(row);

    for (int which = 0; which < 2; ++which) {
        QPushButton *button = row.buttons[which];
        // A click on the checked button keeps it checked and takes its name again.
        connect(button, &QPushButton::toggled, this, [this, n, which, button](bool checked) {
            if (checked)
                onNameButtonChosen(n, which);
            else
                button->setChecked(true);
        });
    }
    connect(row.mergedBox, &QLineEdit::textChanged, this,
            [this, n](const QString &text) { onMergedTextChanged(n, text); });
}

void MergePortNamesDialog::onNameButtonChosen(int row, int which)
{
    MergePortNameRow &r = m_rows[size_t(row)];
    {
        // Blocked so that unchecking the other button does not fire its re-check lambda.
        const QSignalBlocker blocker(r.buttons[1 - which]);
        r.buttons[1 - which]->setChecked(false);
    }
    {
        // Ctrl at the moment of choosing copies the effective name; otherwise the raw name is
        // copied, and an empty one leaves the placeholder showing.
        const bool ctrl = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
        // Blocked so onMergedTextChanged doesn't re-check the buttons; the updates below run here
        // instead.
        const QSignalBlocker blocker(r.mergedBox);
        r.mergedBox->setText(r.buttons[which]->property(ctrl ? kEffectiveValue : kValue).toString());
    }
    renewPresetPlaceholder(row);
    updateStatus();
    updatePreview(row);
}

void MergePortNamesDialog::onMergedTextChanged(int row, const QString &text)
{
    MergePortNameRow &r = m_rows[size_t(row)];
    // When both buttons hold the text, button 0 wins. Text matching neither leaves both unchecked,
    // so skippedPortsMask then counts the row as not keeping the main name.
    int chosen = -1;
    for (int which = 0; which < 2 && chosen < 0; ++which) {
        if (r.buttons[which]->property(kValue).toString() == text)
            chosen = which;
    }
    for (int which = 0; which < 2; ++which) {
        // Blocked so that unchecking does not trigger the re-check lambda.
        const QSignalBlocker blocker(r.buttons[which]);
        r.buttons[which]->setChecked(which == chosen);
    }
    renewPresetPlaceholder(row);
    updateStatus();
    updatePreview(row);
}

void MergePortNamesDialog::renewPresetPlaceholder(int row)
{
    const MergePortNameRow &r = m_rows[size_t(row)];
    if (r.set != 1)
        return;
    // The slot holds -1 when the default row has no preset row.
    const int presetRow = m_presetRowOfPnid[r.pnid];
    if (presetRow >= 0 && presetRow < int(m_rows.size()))
        m_rows[size_t(presetRow)].mergedBox->setPlaceholderText(effectiveLineEditText(r.mergedBox));
}

uint64_t MergePortNamesDialog::skippedPortsMask() const
{
    uint64_t mask = 0;
    for (const MergePortNameRow &row : m_rows) {
        // Example: a set 1 row with pnid 20 sets bit 32 + 20 = 52.
        if (!row.buttons[0]->isChecked())
            mask |= uint64_t(1) << (row.set * kNamesPerSet + row.pnid);
    }
    return mask;
}

void MergePortNamesDialog::mergedNames(QString out[kNames]) const
{
    for (const MergePortNameRow &row : m_rows)
        out[row.set * kNamesPerSet + row.pnid] = row.mergedBox->text().trimmed();
}

void MergePortNamesDialog::updateStatus()
{
    if (m_rows.empty())
        return;

    m_defaultsChange = false;
    for (const MergePortNameRow &row : m_rows) {
        // Any default-name row that is not resting on its main name counts as a defaults change.
        if (row.set == 1 && (row.buttons[1]->isChecked() || !row.buttons[0]->isChecked()))
            m_defaultsChange = true;
    }

    bool anyConflict = false;
    for (MergePortNameRow &row : m_rows)
        row.conflict = false;
    if (m_rows.size() >= 2) {
        for (size_t i = 0; i < m_rows.size(); ++i) {
            MergePortNameRow &a = m_rows[i];
            const QString name = effectiveLineEditText(a.mergedBox);
            for (size_t j = i + 1; j < m_rows.size(); ++j) {
                MergePortNameRow &b = m_rows[j];
                // Two rows clash only within the same set, direction (pnid / 16) and port kind,
                // and only when their names from effectiveLineEditText are equal. Both rows are
                // then marked.
                if (a.set != b.set || a.pnid / kPortsPerDirection != b.pnid / kPortsPerDirection
                    || portKind(port_t(a.pnid % kPortsPerDirection)) != portKind(port_t(b.pnid % kPortsPerDirection)))
                    continue;
                if (name == effectiveLineEditText(b.mergedBox)) {
                    a.conflict = true;
                    b.conflict = true;
                    anyConflict = true;
                }
            }
        }
    }

    for (const MergePortNameRow &row : m_rows) {
        const QColor &colour = row.conflict ? m_conflictColour : m_baseColour;
        QPalette palette = row.mergedBox->palette();
        // The palette is replaced only when some colour group differs, so unchanged rows are left
        // alone on every keystroke.
        if (palette.color(QPalette::Active, QPalette::Base) != colour
            || palette.color(QPalette::Inactive, QPalette::Base) != colour
            || palette.color(QPalette::Disabled, QPalette::Base) != colour) {
            palette.setColor(QPalette::Base, colour);
            row.mergedBox->setPalette(palette);
        }
    }

    QString text = QStringLiteral("Enter the desired names into the text edit boxes.");
    if (m_onlyDiffering)
        text += QStringLiteral(" Only differing port names are listed.");
    if (m_starShown)
        text += QStringLiteral(" Buttons with * mark indicate that the name doesn't override the device or factory "
                               "default, and that they show the effective name. Click with the mouse and Ctrl held "
                               "down to copy the text into the merged box.");
    if (anyConflict)
        text += QStringLiteral(" Names highlighted in red indicate name conflicts.");
    if (!m_savesDefaultsInUndo && m_defaultsChange)
        text += QStringLiteral(" Changes to device default port names are not stored in the undo history.");
    // The label is rewritten only when its text changed.
    if (text != m_form->lblStatus->text())
        setWrappedLabelText(m_form->lblStatus, text);
}

void MergePortNamesDialog::updatePreview(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return;
    const MergePortNameRow &r = m_rows[size_t(row)];
    // The port within its direction, pnid % 16, is passed alongside the row's effective name.
    showPortNamePreview(m_previewScene, m_form->preview, effectiveDpi(this), uint8_t(r.pnid % kPortsPerDirection),
                        effectiveLineEditText(r.mergedBox));
}

void MergePortNamesDialog::setupKeyboardNavigation()
{
    const int count = int(m_rows.size());
    for (int i = 0; i < count; ++i) {
        const MergePortNameRow &row = m_rows[size_t(i)];
        QWidget *const columns[3] = {row.buttons[0], row.buttons[1], row.mergedBox};
        if (i > 0) {
            const MergePortNameRow &above = m_rows[size_t(i - 1)];
            QWidget *const aboveColumns[3] = {above.buttons[0], above.buttons[1], above.mergedBox};
            for (int c = 0; c < 3; ++c)
                setNavigationTarget(columns[c], kUp, aboveColumns[c]);
            // Left from a row's first button wraps to the previous row's merged box; below, right
            // from the box wraps to the next row's first button. The first row has no up target,
            // and the last row has no down target.
            setNavigationTarget(row.buttons[0], kLeft, above.mergedBox);
        }
        if (i + 1 < count) {
            const MergePortNameRow &below = m_rows[size_t(i + 1)];
            QWidget *const belowColumns[3] = {below.buttons[0], below.buttons[1], below.mergedBox};
            for (int c = 0; c < 3; ++c)
                setNavigationTarget(columns[c], kDown, belowColumns[c]);
            setNavigationTarget(row.mergedBox, kRight, below.buttons[0]);
        }
        setNavigationTarget(row.buttons[0], kRight, row.buttons[1]);
        setNavigationTarget(row.buttons[1], kRight, row.mergedBox);
        setNavigationTarget(row.mergedBox, kLeft, row.buttons[1]);
        setNavigationTarget(row.buttons[1], kLeft, row.buttons[0]);
    }
}

bool MergePortNamesDialog::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        // Moves arrive here through mouse tracking, which the Ctrl key turns on. A move without
        // Ctrl drops the pointing cursor and switches tracking off again.
        if (static_cast<QMouseEvent *>(event)->modifiers() & Qt::ControlModifier) {
            setCursor(Qt::PointingHandCursor);
        } else {
            setCursor(Qt::ArrowCursor);
            setMouseTracking(false);
        }
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & Qt::ControlModifier) {
            setCursor(Qt::PointingHandCursor);
            setMouseTracking(true);
        } else {
            setMouseTracking(false);
            setCursor(Qt::ArrowCursor);
        }
        // Only presses navigate; releases just update the cursor.
        if (event->type() != QEvent::KeyPress)
            break;
        const char *property = nullptr;
        switch (key->key()) {
        case Qt::Key_Left:
            property = kLeft;
            break;
        case Qt::Key_Up:
            property = kUp;
            break;
        case Qt::Key_Right:
            property = kRight;
            break;
        case Qt::Key_Down:
            property = kDown;
            break;
        default:
            break;
        }
        if (!property)
            break;
        if (const auto *edit = qobject_cast<const QLineEdit *>(watched)) {
            // Within the text the arrows move the text cursor.
            if (key->key() == Qt::Key_Left && edit->cursorPosition() != 0)
                break;
            if (key->key() == Qt::Key_Right && edit->cursorPosition() != edit->text().size())
                break;
        }
        // Widgets without a neighbour, such as the dialog itself, let the key through; a found
        // target takes focus and the key is consumed.
        if (auto *target = qobject_cast<QWidget *>(watched->property(property).value<QObject *>())) {
            target->setFocus(Qt::TabFocusReason);
            event->accept();
            return true;
        }
        break;
    }
    case QEvent::FocusIn: {
        const QVariant id = watched->property(kItemId);
        // Only the row widgets carry kItemId, so focus elsewhere leaves the preview unchanged.
        if (id.isValid() && id.userType() == QMetaType::Int)
            updatePreview(id.toInt());
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && watched->parent() == m_form->scrollAreaWidgetContents)
            m_form->scrollArea->ensureWidgetVisible(widget, 50, 50);
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}
