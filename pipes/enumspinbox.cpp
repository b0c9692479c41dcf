/*
 * Implements a QSpinBox whose text reads "<label> (<value>)" and whose steps jump between named
 * entries. Each step, and each check of which steps are enabled, recomputes the entries clipped to
 * the current range with visibleEntries and moves through them with steppedValue. Typed text is
 * stripped of its label before QSpinBox validates or parses it. The popup caches its entries in
 * m_shownEntries when shown, so chooseRow maps a row back to the entries the list was built from.
 */
#include "pipes/enumspinbox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kButtonWidth = 20;
constexpr int kPopupMaxHeight = 280;
constexpr int kPopupMinWidth = 280;

bool isContinuous(const EnumValue &entry)
{
    return entry.kind == EnumValueKind::Continuous;
}

// One step up or down from v, or false when no entry gives a target.
bool stepOnce(const std::vector<EnumValue> &entries, bool up, int *v)
{
    // Going up, the entries are scanned by ascending min. A value below an entry's min jumps to
    // that min, and a value inside a continuous entry, below its max, moves up by one. Example
    // with a single-value entry {0} and a continuous entry 10-20: 5 goes to 10, 12 goes to 13, and
    // 20 finds no target and stays.
    if (up) {
        for (const EnumValue &e : entries) {
            if (*v < e.min) {
                *v = e.min;
                return true;
            }
            if (isContinuous(e) && e.min <= *v && *v <= e.max - 1) {
                *v += 1;
                return true;
            }
        }
        return false;
    }
    // Going down, the entries are scanned from the highest min. A value above an entry's max lands
    // on that max if the entry is continuous, else on its min; a value inside a continuous entry
    // moves down by one. With the same entries, 25 goes to 20, 5 goes to 0, and 0 finds no target.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const EnumValue &e = *it;
        if (e.max < *v) {
            *v = isContinuous(e) ? e.max : e.min;
            return true;
        }
        if (isContinuous(e) && e.min + 1 <= *v && *v <= e.max) {
            *v -= 1;
            return true;
        }
    }
    return false;
}

} // namespace

EnumSpinBox::EnumSpinBox(EnumDefinitionPtr definition, QWidget *parent)
    : QSpinBox(parent), m_definition(std::move(definition))
{
    // A null definition is replaced by an empty one, so m_definition is dereferenced everywhere
    // below without checks.
    if (!m_definition)
        m_definition = std::make_shared<const EnumDefinition>();

    m_button = new QToolButton(this);
    m_button->setArrowType(Qt::DownArrow);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setToolTip(tr("Choose value"));
    m_button->setAccessibleName(tr("Choose value"));

    // A child shown as a popup window: it lives as long as the spin box and is only shown and
    // hidden.
    m_popup = new QListWidget(this);
    m_popup->setWindowFlags(Qt::Popup);
    m_popup->hide();
    // The filter lets eventFilter see Escape and Return in the popup before the list handles them.
    m_popup->installEventFilter(this);

    connect(m_button, &QToolButton::clicked, this, &EnumSpinBox::showPopup);
    // The clicked item is mapped to its row, which indexes m_shownEntries.
    connect(m_popup, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { chooseRow(m_popup->row(item)); });
    setKeyboardTracking(false);
}

EnumSpinBox::~EnumSpinBox() = default;

std::vector<EnumValue> EnumSpinBox::visibleEntries(const EnumDefinition &definition, int minimum, int maximum)
{
    // The bounds are sorted so that a reversed minimum and maximum still clip correctly. Each
    // entry is clipped to them and kept only if a value remains; with range 0-15, an entry 10-20
    // becomes 10-15 and an entry 16-20 is dropped.
    const int lo = std::min(minimum, maximum);
    const int hi = std::max(minimum, maximum);
    std::vector<EnumValue> entries;
    for (const EnumValue &e : definition.values) {
        EnumValue clipped = e;
        clipped.min = std::max(e.min, lo);
        clipped.max = std::min(e.max, hi);
        if (clipped.max >= clipped.min)
            entries.push_back(std::move(clipped));
    }
    // stable_sort keeps entries with the same min in catalog order; stepOnce relies on the
    // ascending min order.
    std::stable_sort(entries.begin(), entries.end(), [](const EnumValue &a, const EnumValue &b) { return a.min < b.min; });
    return entries;
}

int EnumSpinBox::steppedValue(const std::vector<EnumValue> &entries, int value, int steps)
{
    const bool up = steps > 0;
    // Each pass moves the value, which stays within the entries; a pass without a target ends it.
    for (int64_t pass = 0, passes = std::llabs(int64_t(steps)); pass < passes; ++pass) {
        if (!stepOnce(entries, up, &value))
            break;
    }
    return value;
}

QString EnumSpinBox::stripped(const QString &text) const
{
    for (const EnumValue &e : m_definition->values) {
        // Entries are tried in catalog order, and the first whose prefix and closing parenthesis
        // both fit wins. The size check keeps the ")" from overlapping the prefix. Example: "Loud
        // (100)" with the label "Loud" gives mid(6, 3), which is "100".
        const QString prefix = e.label + QStringLiteral(" (");
        if (text.startsWith(prefix) && text.endsWith(QLatin1Char(')')) && text.size() >= prefix.size() + 1)
            return text.mid(prefix.size(), text.size() - prefix.size() - 1);
    }
    return text;
}

QString EnumSpinBox::textFromValue(int value) const
{
    // A value that no entry names is shown as the bare number.
    if (const EnumValue *entry = m_definition->entryFor(value))
        // One pass: a catalog label may hold "%1" itself.
        return QStringLiteral("%1 (%2)").arg(entry->label, QString::number(value));
    return QString::number(value);
}

int EnumSpinBox::valueFromText(const QString &text) const
{
    bool ok = false;
    // Text that does not parse keeps the current value instead of reading as zero.
    const int number = stripped(text).trimmed().toInt(&ok, 10);
    return ok ? number : value();
}

QValidator::State EnumSpinBox::validate(QString &text, int &) const
{
    // Only the number is validated. The stripped text is a copy and the cursor passed is its end,
    // so the caller's text and position are left as they were.
    QString plain = stripped(text);
    int end = plain.size();
    return QSpinBox::validate(plain, end);
}

void EnumSpinBox::stepBy(int steps)
{
    // The typed text is committed first: with keyboard tracking off, value() would otherwise miss
    // an uncommitted edit.
    interpretText();
    // The entries are recomputed on every step, so the current range is always honoured.
    setValue(steppedValue(visibleEntries(*m_definition, minimum(), maximum()), value(), steps));
    selectNumber();
}

QAbstractSpinBox::StepEnabled EnumSpinBox::stepEnabled() const
{
    const std::vector<EnumValue> entries = visibleEntries(*m_definition, minimum(), maximum());
    // Enablement is judged from the typed text rather than value(), so the arrows follow an
    // uncommitted edit. Each direction is enabled only when one step would move the value.
    const int typed = valueFromText(lineEdit()->text());
    StepEnabled enabled = StepNone;
    if (steppedValue(entries, typed, 1) != typed)
        enabled |= StepUpEnabled;
    if (steppedValue(entries, typed, -1) != typed)
        enabled |= StepDownEnabled;
    return enabled;
}

void EnumSpinBox::selectNumber()
{
    const QString text = lineEdit()->text();
    const QString number = QString::number(value());
    // When the text is just the number, the selection starts at 0. Otherwise the number sits just
    // before the closing parenthesis; for "Loud (100)" (size 10) the selection starts at 10 - 3 -
    // 1 = 6 and covers 3 characters.
    const int start = text == number ? 0 : std::max(0, int(text.size() - number.size() - 1));
    lineEdit()->setSelection(start, number.size());
}

void EnumSpinBox::focusInEvent(QFocusEvent *event)
{
    QSpinBox::focusInEvent(event);
    selectNumber();
}

void EnumSpinBox::keyPressEvent(QKeyEvent *event)
{
    // F4, or Down with Alt held, opens the popup instead of getting the spin box's default
    // handling.
    if (event->key() == Qt::Key_F4 || (event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier))) {
        showPopup();
        event->accept();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

bool EnumSpinBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_popup && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Escape closes the popup without changing the value and gives the focus back to the spin
        // box.
        if (key == Qt::Key_Escape) {
            m_popup->hide();
            setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            chooseRow(m_popup->currentRow());
            return true;
        }
    }
    return QSpinBox::eventFilter(watched, event);
}

void EnumSpinBox::resizeEvent(QResizeEvent *event)
{
    QSpinBox::resizeEvent(event);
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, this);
    // The button covers the rightmost kButtonWidth pixels of the edit field, and the line edit is
    // narrowed by the same width (never below zero), so the two do not overlap.
    m_button->setGeometry(field.right() - (kButtonWidth - 1), field.top(), kButtonWidth, field.height());
    lineEdit()->setGeometry(field.left(), field.top(), std::max(0, field.width() - kButtonWidth), field.height());
}

bool EnumSpinBox::isPopupVisible() const
{
    return m_popup->isVisible();
}

void EnumSpinBox::showPopup()
{
    // The entries are cached for chooseRow. When none lies in the range, the list is left cleared
    // and is not shown.
    m_shownEntries = visibleEntries(*m_definition, minimum(), maximum());
    m_popup->clear();
    if (m_shownEntries.empty())
        return;

    const int current = value();
    int currentRow = -1;
    for (size_t i = 0; i < m_shownEntries.size(); ++i) {
        const EnumValue &e = m_shownEntries[i];
        const QString values = e.min == e.max ? QString::number(e.min)
                                              : QStringLiteral("%1\u2013%2").arg(e.min).arg(e.max);
        m_popup->addItem(QStringLiteral("%1 (%2)").arg(e.label, values));
        // The first entry that holds the current value becomes the current row; if none holds it,
        // row 0 is selected.
        if (currentRow < 0 && e.min <= current && current <= e.max)
            currentRow = int(i);
    }
    m_popup->setCurrentRow(currentRow < 0 ? 0 : currentRow);

    const QScreen *screen = this->screen();
    // Without a screen, a 4096 by 4096 area from the widget's top-left corner bounds the popup.
    const QRect area = screen ? screen->availableGeometry() : QRect(mapToGlobal(QPoint(0, 0)), QSize(4096, 4096));
    // The height fits every row plus 4 pixels, capped at kPopupMaxHeight: 10 rows of 20 pixels
    // give 204, while 20 rows are capped at 280. The width is at least the spin box's width and
    // kPopupMinWidth, and at most the area's width.
    const int height = std::min(kPopupMaxHeight, m_popup->sizeHintForRow(0) * m_popup->count() + 4);
    const int width = std::min(std::max(this->width(), kPopupMinWidth), area.width());

    QPoint topLeft = mapToGlobal(QPoint(0, this->height()));
    // The popup opens below the spin box, shifted left to stay within the area. If it would pass
    // the area's bottom, it opens above the spin box instead, but never above the area's top.
    topLeft.setX(std::max(area.left(), std::min(topLeft.x(), area.right() + 1 - width)));
    if (topLeft.y() + height > area.bottom() + 1)
        topLeft.setY(std::max(area.top(), mapToGlobal(QPoint(0, 0)).y() - height));

    m_popup->setGeometry(QRect(topLeft, QSize(width, height)));
    m_popup->show();
    m_popup->setFocus(Qt::OtherFocusReason);
}

void EnumSpinBox::chooseRow(int row)
{
    if (row >= 0 && size_t(row) < m_shownEntries.size()) {
        const EnumValue &e = m_shownEntries[size_t(row)];
        const int current = value();
        // A current value inside the chosen entry is kept, so choosing the row of the continuous
        // entry that already holds the value leaves the value unchanged; otherwise the entry's min
        // is taken.
        setValue(e.min <= current && current <= e.max ? current : e.min);
    }
    // An invalid row, such as -1 from an empty list, still hides the popup and gives the focus
    // back.
    m_popup->hide();
    setFocus(Qt::OtherFocusReason);
    selectNumber();
}
