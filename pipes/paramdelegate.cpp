// The value editors of the properties panel: which editor a value type gets, loading it, storing
// its value as a preview write or a commit, and putting the value from before editing back on
// Escape.

#include "pipes/paramdelegate.h"

#include "pipes/baseparam.h"
#include "pipes/ccpickerspinboxbase.h"
#include "pipes/enumspinbox.h"
#include "pipes/iparametercatalog.h"
#include "pipes/ipipedocument.h"
#include "pipes/notespinbox.h"
#include "pipes/optionalnotespinbox.h"
#include "pipes/pipemetatypes.h"
#include "pipes/pipemodel.h"
#include "pipes/pipetypenames.h"
#include "pipes/rangelistcodec.h"
#include "pipes/rangevaluevalidator.h"
#include "pipes/valuetypes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace {

// Names of the dynamic properties that carry an editor's state.
const char kOriginalValue[] = "originalValue";
// The PipeRole data read when the editor was created; setModelData writes it back before each
// non-revert write.
const char kOriginalPipe[] = "originalPipe";
// Preview and revert are set only around a single emitted commitData and cleared right after, so
// setModelData sees them only during that call.
const char kPreview[] = "preview";
const char kRevert[] = "revert";
const char kEnumDefinition[] = "enumDefinition";
// Set after setEditorData first loads a combo box, so its signal connections and initial popup are
// made once.
const char kInitialized[] = "initialized";
const char kInitialPopupScheduled[] = "initialPopupScheduled";
// Set while the controller picker runs and cleared after it, as long as the editor still exists.
const char kCCPickerOpen[] = "ccPickerOpen";

// Live editors write each change as a preview; CommitOnClose parameters only when they close.
bool isLive(const QModelIndex &index)
{
    // A parameter whose flags include the CommitOnClose bit is not live, so its editor writes
    // nothing until it closes.
    return !(index.data(PipeModel::FlagsRole).toUInt() & BaseParam::CommitOnClose);
}

// Both null, or both naming the same values. The catalog may hand out a new object per question.
bool sameDefinition(const EnumDefinitionPtr &a, const EnumDefinitionPtr &b)
{
    if (!a || !b)
        return !a && !b;
    // Pointer equality is tried first; otherwise the two definitions are compared by content.
    return a == b || *a == *b;
}

void disableComboItem(QComboBox *comboBox, int row)
{
    // A QComboBox's own model is a QStandardItemModel, so items can be disabled unless the model
    // was replaced; a missing row is ignored.
    if (auto *items = qobject_cast<QStandardItemModel *>(comboBox->model())) {
        if (QStandardItem *item = items->item(row))
            item->setEnabled(false);
    }
}

} // namespace

ParamDelegate::ParamDelegate(QObject *parent) : ParamDelegate(parent, true) {}

ParamDelegate::ParamDelegate(QObject *parent, bool measureButtons) : QStyledItemDelegate(parent)
{
    QAbstractItemView *view = parentView();
    if (view) {
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
        view->setMouseTracking(true); // hover states follow the mouse
    }
    // Measuring text needs a GUI application's font database: a program without one (the
    // console programs run the JSON codec) never paints a delegate.
    if (measureButtons && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QFontMetricsF metrics(QApplication::font());
        double widest = 0.0;
        // The button width is the widest of the three button captions plus the style's button
        // margin, which is 0 without a view.
        for (const char *text : {"...", "M", "U"})
            widest = std::max(widest, metrics.horizontalAdvance(QLatin1String(text)));
        const int margin = view ? view->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, view) : 0;
        m_buttonWidth = widest + margin;
    }
    m_buttonSpacing = 1.0;
    // Lets a close with the revert hint undo the preview writes of the closing editor.
    connect(this, &QAbstractItemDelegate::closeEditor, this, &ParamDelegate::onEditorClosed);
}

ParamDelegate::~ParamDelegate() = default;

void ParamDelegate::setPipe(pipe_id_t pipeId, IPipeDocument *document, ILiveDeviceInfo *live, IPipeNameProvider *names)
{
    m_pipeId = pipeId;
    m_document = document;
    m_live = live;
    m_names = names;
}

QAbstractItemView *ParamDelegate::parentView() const
{
    return qobject_cast<QAbstractItemView *>(parent());
}

QWidget *ParamDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // No editor without a view, for an inactive parameter (any non-empty reason) or for a value
    // the model doesn't supply.
    if (!parentView())
        return nullptr;
    if (!index.data(PipeModel::InactiveReasonRole).toString().isEmpty())
        return nullptr;
    const QVariant value = index.data(Qt::EditRole);
    if (!value.isValid())
        return nullptr;
    const bool live = isLive(index);
    // createEditor is const, but the connections below need a non-const receiver whose slots emit
    // signals.
    auto *self = const_cast<ParamDelegate *>(this);

    QWidget *editor = nullptr;
    switch (valueKind(value)) {
    case ValueKind::Integer: {
        const IntegerValue integer = IntegerValue::fromVariant(value);
        const EnumDefinitionPtr definition = index.data(PipeModel::EnumDefinitionRole).value<EnumDefinitionPtr>();
        QSpinBox *spinBox = nullptr;
        // A controller-number parameter gets the picker even when it also has an enum definition;
        // the definition is then only recorded on the editor.
        if (index.data(PipeModel::ControllerNumberRole).toBool()) {
            auto *picker = new CCPickerSpinBoxBase<QSpinBox>(parent);
            const QPointer<PipeModel> model = qobject_cast<PipeModel *>(const_cast<QAbstractItemModel *>(index.model()));
            // The model is held by QPointer because a click can come after the model is gone;
            // chooseController checks it.
            connect(picker->chooseButton(), &QToolButton::clicked, self,
                    [self, picker, model] { self->chooseController(picker, model); });
            spinBox = picker;
        } else if (definition) {
            spinBox = new EnumSpinBox(definition, parent);
        } else {
            spinBox = new QSpinBox(parent);
        }
        // Stored even when null, so setEditorData can tell when the value's meaning changed under
        // the editor.
        spinBox->setProperty(kEnumDefinition, QVariant::fromValue(definition));
        spinBox->setFrame(false);
        // Bounds go before the value, since QSpinBox clamps a value to the range in force when it
        // is set.
        spinBox->setMinimum(integer.minimum);
        spinBox->setMaximum(integer.maximum);
        spinBox->setValue(integer.value);
        if (live)
            connect(spinBox, qOverload<int>(&QSpinBox::valueChanged), self, [self, spinBox] { self->commitPreview(spinBox); });
        editor = spinBox;
        break;
    }
    case ValueKind::Real: {
        const RealValue real = RealValue::fromVariant(value);
        auto *spinBox = new QDoubleSpinBox(parent);
        spinBox->setFrame(false);
        spinBox->setDecimals(real.decimals);
        spinBox->setMinimum(real.minimum);
        spinBox->setMaximum(real.maximum);
        spinBox->setValue(real.value);
        spinBox->setSingleStep(real.step);
        if (live) {
            connect(spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged), self,
                    [self, spinBox] { self->commitPreview(spinBox); });
        }
        editor = spinBox;
        break;
    }
    case ValueKind::Port: {
        auto *comboBox = new QComboBox(parent);
        bool allowed[16];
        std::fill(std::begin(allowed), std::end(allowed), true);
        bool input = false;
        // Ports start all allowed; only an input or output pipe, with a document and a nonzero id,
        // has any disabled.
        if (m_document && m_pipeId != 0) {
            const pipe_t record = m_document->pipeAt(m_pipeId);
            input = pipe_get_type(&record) == PIPE_TYPE_INPUT;
            if (input)
                m_document->pipeHeap().allowedInputPorts(allowed, m_pipeId);
            else if (pipe_get_type(&record) == PIPE_TYPE_OUTPUT)
                m_document->pipeHeap().allowedOutputPorts(allowed, m_pipeId);
        }
        for (int port = 0; port < 16; ++port) {
            const QString text = m_names ? portDisplayName(*m_names, port_t(port), input) : portName(port_t(port));
            // Row equals port number, which setEditorData relies on when it makes the port the
            // current index.
            comboBox->addItem(text, port);
            if (!allowed[port])
                disableComboItem(comboBox, port);
        }
        comboBox->setFrame(false);
        editor = comboBox;
        break;
    }
    case ValueKind::Note: {
        const NoteValue note = NoteValue::fromVariant(value);
        auto *spinBox = new NoteSpinBox(parent, note);
        spinBox->setFrame(false);
        spinBox->setValue(note);
        if (live)
            connect(spinBox, &NoteSpinBox::valueChanged, self, [self, spinBox] { self->commitPreview(spinBox); });
        editor = spinBox;
        break;
    }
    case ValueKind::OptionalNote: {
        const OptionalNoteValue note = OptionalNoteValue::fromVariant(value);
        auto *spinBox = new OptionalNoteSpinBox(parent, note);
        spinBox->setFrame(false);
        spinBox->setValue(note);
        if (live)
            connect(spinBox, &OptionalNoteSpinBox::valueChanged, self, [self, spinBox] { self->commitPreview(spinBox); });
        editor = spinBox;
        break;
    }
    case ValueKind::Range: {
        const RangeValue range = RangeValue::fromVariant(value);
        auto *lineEdit = new QLineEdit(parent);
        lineEdit->setFrame(false);
        auto *validator = new RangeValueValidator(range);
        validator->setParent(lineEdit); // goes with the line edit
        lineEdit->setValidator(validator);
        lineEdit->setText(rangeListText(range.entries, range.allowNotes));
        // Range text is not previewed while typed; each edit only refreshes the hint tooltip.
        connect(lineEdit, &QLineEdit::textEdited, self, [self, lineEdit] { self->showRangeHint(lineEdit); });
        editor = lineEdit;
        break;
    }
    case ValueKind::Combo: {
        const ComboValue combo = ComboValue::fromVariant(value);
        auto *comboBox = new QComboBox(parent);
        for (int i = 0; i < combo.labels.size(); ++i) {
            // Each item carries a copy of the whole ComboValue with its own index selected, so
            // setModelData stores item data as is: with labels A, B, C, item 1 carries selected 1.
            ComboValue choice = combo;
            choice.selected = i;
            comboBox->addItem(combo.labels.at(i), QVariant::fromValue(choice));
            if (!combo.isEnabled(i))
                disableComboItem(comboBox, i);
            // Hidden rows stay in the model, so row numbers still match option indices.
            if (!combo.isVisible(i)) {
                if (auto *list = qobject_cast<QListView *>(comboBox->view()))
                    list->setRowHidden(i, true);
            }
        }
        comboBox->setFrame(false);
        comboBox->setMinimumWidth(comboBox->minimumSizeHint().width());
        comboBox->setFocusPolicy(Qt::WheelFocus);
        editor = comboBox;
        break;
    }
    default:
        return nullptr; // booleans and buttons are operated in the cell
    }

    // The value before editing is kept for revert on Escape.
    editor->setProperty(kOriginalValue, value);
    editor->setProperty(kOriginalPipe, index.data(PipeModel::PipeRole));
    editor->setAutoFillBackground(true);
    return editor;
}

void ParamDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *self = const_cast<ParamDelegate *>(this);
    if (auto *spinBox = qobject_cast<QSpinBox *>(editor)) {
        const EnumDefinitionPtr mine = editor->property(kEnumDefinition).value<EnumDefinitionPtr>();
        const EnumDefinitionPtr now = index.data(PipeModel::EnumDefinitionRole).value<EnumDefinitionPtr>();
        // A spin box with no definition, then or now, falls through and is not reloaded, since the
        // code below only reloads combo boxes.
        if (mine || now) {
            const IntegerValue integer = IntegerValue::fromVariant(index.data(Qt::EditRole));
            // A change of bounds also closes the editor, since the shown number could then mean
            // something else.
            if (!sameDefinition(mine, now) || spinBox->minimum() != integer.minimum
                || spinBox->maximum() != integer.maximum) {
                // The value's meaning changed under the editor (another resolution or binding).
                emit self->closeEditor(editor, QAbstractItemDelegate::NoHint);
                return;
            }
            // Blocked so that a reload doesn't trigger a preview write.
            const QSignalBlocker blocker(spinBox);
            spinBox->setValue(integer.value);
            return;
        }
    }

    const QVariant value = index.data(Qt::EditRole);
    auto *comboBox = qobject_cast<QComboBox *>(editor);
    if (!value.isValid() || !comboBox)
        return;
    const ValueKind kind = valueKind(value);
    if (kind != ValueKind::Port && kind != ValueKind::Combo)
        return;
    const bool live = isLive(index);
    const bool first = !editor->property(kInitialized).toBool();
    {
        const QSignalBlocker blocker(comboBox);
        if (kind == ValueKind::Port) {
            comboBox->setCurrentIndex(PortValue::fromVariant(value).port);
        } else {
            const ComboValue combo = ComboValue::fromVariant(value);
            // The unsigned compare maps a negative or past-the-end selection to -1, no current
            // item: selected -1 becomes 4294967295, never below the count.
            comboBox->setCurrentIndex(uint32_t(combo.selected) < uint32_t(comboBox->count()) ? combo.selected : -1);
        }
    }
    // A later reload only sets the index; the connections below already exist.
    if (!first)
        return;
    // Connected once, whatever number of reloads follow.
    if (live) {
        // Live port and combo editors write a preview on every index change, including keyboard
        // moves.
        connect(comboBox, qOverload<int>(&QComboBox::currentIndexChanged), self,
                [self, comboBox] { self->commitPreview(comboBox); });
    } else if (kind == ValueKind::Combo) {
        // A commit-on-close combo commits only on activated, a user's choice, and closes at once;
        // a commit-on-close port editor connects nothing and commits when the view closes it.
        connect(comboBox, qOverload<int>(&QComboBox::activated), self, [self, comboBox] {
            emit self->commitData(comboBox);
            emit self->closeEditor(comboBox, QAbstractItemDelegate::NoHint);
        });
    }
    scheduleInitialPopup(comboBox);
    editor->setProperty(kInitialized, true);
}

void ParamDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    int role = Qt::EditRole;
    const QVariant current = index.data(Qt::EditRole);
    // A preview write goes to PreviewValueRole; a revert writes the original value as a preview
    // and returns with no commit and no close.
    if (editor->property(kPreview).toBool()) {
        role = PipeModel::PreviewValueRole;
    } else if (editor->property(kRevert).toBool()) {
        model->setData(index, editor->property(kOriginalValue), PipeModel::PreviewValueRole);
        return;
    }
    // The commit is computed against the record the editor was opened on.
    model->setData(index, editor->property(kOriginalPipe), PipeModel::PipeRole);

    QVariant value;
    switch (valueKind(current)) {
    case ValueKind::Integer:
        if (auto *spinBox = qobject_cast<QSpinBox *>(editor))
            value = QVariant::fromValue(IntegerValue(spinBox->value(), spinBox->minimum(), spinBox->maximum()));
        break;
    case ValueKind::Real:
        if (auto *spinBox = qobject_cast<QDoubleSpinBox *>(editor)) {
            const double low = std::min(spinBox->minimum(), spinBox->maximum());
            const double high = std::max(spinBox->minimum(), spinBox->maximum());
            // The stored bounds are reordered low to high and the value clamped into them: minimum
            // 10, maximum 0 becomes 0..10. Step 1.0 and 1 decimal are stored whatever the editor
            // had.
            value = QVariant::fromValue(RealValue(std::clamp(spinBox->value(), low, high), low, high, 1.0, 1));
        }
        break;
    case ValueKind::Note:
        if (auto *spinBox = qobject_cast<NoteSpinBox *>(editor))
            value = QVariant::fromValue(spinBox->valueFromText());
        break;
    case ValueKind::OptionalNote:
        if (auto *spinBox = qobject_cast<OptionalNoteSpinBox *>(editor))
            value = QVariant::fromValue(spinBox->valueFromText());
        break;
    case ValueKind::Range:
        if (auto *lineEdit = qobject_cast<QLineEdit *>(editor)) {
            const auto *validator = dynamic_cast<const RangeValueValidator *>(lineEdit->validator());
            RangeValue parsed;
            if (validator && validator->parse(lineEdit->text(), &parsed))
                value = QVariant::fromValue(parsed);
        }
        break;
    case ValueKind::Port:
        if (auto *comboBox = qobject_cast<QComboBox *>(editor)) {
            const QVariant port = comboBox->currentData(Qt::UserRole);
            // Masked to 0-15, the 16 ports the editor lists.
            if (port.isValid())
                value = QVariant::fromValue(PortValue(port_t(port.toInt() & 0x0F)));
        }
        break;
    case ValueKind::Bool:
    case ValueKind::Combo:
        // Boolean and combo values both take the current item's data as is; for a combo it is the
        // ComboValue copy made in createEditor.
        if (auto *comboBox = qobject_cast<QComboBox *>(editor))
            value = comboBox->currentData(Qt::UserRole);
        break;
    default:
        break;
    }
    // Text that gives no value, such as a range list that fails to parse, writes nothing, but a
    // commit still closes the editor below.
    if (value.isValid())
        model->setData(index, value, role);
    // Only a commit closes the editor; a preview leaves it open for more changes.
    if (role == Qt::EditRole)
        emit const_cast<ParamDelegate *>(this)->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void ParamDelegate::onEditorClosed(QWidget *widget, QAbstractItemDelegate::EndEditHint hint)
{
    // Only the RevertModelCache hint, the one Escape sends, undoes the previews.
    if (hint != QAbstractItemDelegate::RevertModelCache || !widget)
        return;
    // Undoes every preview write made while the editor was open, without an undo step.
    widget->setProperty(kRevert, true);
    emit commitData(widget);
    widget->setProperty(kRevert, QVariant());
}

void ParamDelegate::commitPreview(QWidget *editor)
{
    editor->setProperty(kPreview, true);
    emit commitData(editor);
    // Cleared after the emission, so a later commitData from the view is taken as a commit.
    editor->setProperty(kPreview, QVariant());
}

void ParamDelegate::scheduleInitialPopup(QComboBox *comboBox) const
{
    // One popup per combo box, however many reloads there are.
    if (comboBox->property(kInitialPopupScheduled).toBool())
        return;
    comboBox->setProperty(kInitialPopupScheduled, true);
    const QPointer<QComboBox> guarded(comboBox);
    // A zero-delay shot runs once control is back in the event loop, after the editor is shown and
    // focused; the combo box as context drops the call if it is deleted, and the guard checks
    // again.
    QTimer::singleShot(0, comboBox, [guarded] {
        // The popup opens only if it isn't already showing and the combo box still has focus.
        if (guarded && !guarded->view()->isVisible() && guarded->hasFocus())
            guarded->showPopup();
    });
}

void ParamDelegate::chooseController(QWidget *editor, const QPointer<PipeModel> &model)
{
    if (!model || !editor)
        return;
    // The picker runs a nested event loop, during which the editor may close.
    const QPointer<QWidget> guarded(editor);
    editor->setProperty(kCCPickerOpen, true);
    // A negative number means no controller was chosen; the spin box is then left as it was.
    const int number = model->pickControllerNumber(editor);
    if (!guarded)
        return;
    guarded->setProperty(kCCPickerOpen, QVariant());
    auto *spinBox = qobject_cast<QSpinBox *>(guarded.data());
    if (number < 0 || !spinBox)
        return;
    // Goes through setValue, so a live editor writes the chosen number as a preview.
    spinBox->setValue(number);
    spinBox->setFocus(Qt::OtherFocusReason);
    spinBox->selectAll();
}

void ParamDelegate::showRangeHint(QWidget *editor) const
{
    auto *lineEdit = qobject_cast<QLineEdit *>(editor);
    const auto *validator = lineEdit ? dynamic_cast<const RangeValueValidator *>(lineEdit->validator()) : nullptr;
    if (!validator)
        return;
    RangeValue parsed;
    bool overflow = false;
    // The hint hides only when the text parses into at least one entry; empty text also shows it.
    if (validator->parse(lineEdit->text(), &parsed, &overflow) && !parsed.entries.empty()) {
        QToolTip::hideText();
        return;
    }
    QString text;
    // Overflow means the text names more ranges than one range value can hold.
    if (overflow) {
        text = tr("Ranges limit reached! Place additional range filter pipes to define more ranges.");
    } else {
        text = tr("Ranges should look like '1-3, 5, 9-13' and must be between %1 and %2.%3")
                   .arg(QString::number(validator->minimum()), QString::number(validator->maximum()),
                        validator->allowNotes() ? tr(" You can use also values like 'C2-D#3'.") : QString());
    }
    // Shown just below the line edit's bottom-left corner, in global coordinates.
    QToolTip::showText(lineEdit->mapToGlobal(lineEdit->rect().bottomLeft()), text, lineEdit);
}
