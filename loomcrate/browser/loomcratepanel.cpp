/*
 * Builds the Loomcrate dock panel and drives it from its LoomcrateModel. The constructor wires the
 * search box, sort combo, list view and item delegate to the model. From then on, onStateChanged
 * picks between the status page (loading message or error with "Retry?") and the search row plus
 * list. Searches come from three places: the box text (parsed with the slug map), a click on a
 * card's term, or a change of sort order. Each ends in LoomcrateModel::setQuery with the combo's
 * order applied. onRowsInserted learns each listed patch's terms so that slugs typed or written
 * back resolve to ids. Activating a card disables the panel until the model's fileDownloaded
 * arrives; the answer is then passed on as patchDownloaded with the card's image and thumbnail.
 */
#include "loomcrate/browser/loomcratepanel.h"

#include "loomcrate/browser/browsertimings.h"
#include "loomcrate/browser/loomcratelistview.h"
#include "loomcrate/browser/loomcratetexts.h"

#include "uicommon/afterwindowshown.h"
#include "uicommon/uiscale.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kMainSpacing = 8;
// The panel's minimum height at the design scale.
constexpr double kMinimumHeight = 180;
// The search box's left text margin at 96 DPI.
constexpr double kSearchTextMargin = 6;

const char *const kSettingsGroup = "loomcrate";
const char *const kOrderByKey = "order_by";

} // namespace

LoomcratePanel::LoomcratePanel(const QString &serviceAddress, QWidget *parent) : LoomcrateBrowser(parent)
{
    // The name given here must match the type as written in the onOrderByChanged slot's signature,
    // so that Qt can carry the value through its meta-type system.
    qRegisterMetaType<LoomcratePanel::OrderBy>("LoomcratePanel::OrderBy");
    buildForm();
    m_model = new LoomcrateModel(serviceAddress, this);
    // The delegate is parented to the list, yet the destructor deletes it explicitly before the
    // list lets go of it.
    m_delegate = new LoomcrateItemDelegate(m_list);

    // Items are added in OrderBy order, so a combo index is an OrderBy value; currentOrder and
    // onOrderByIndexChanged rely on this.
    for (int order = 0; order < OB_COUNT; ++order)
        m_orderBy->addItem(orderByItemText(order));
    m_orderBy->setFixedHeight(m_btnSearch->sizeHint().height());

    connect(m_orderBy, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &LoomcratePanel::onOrderByIndexChanged);
    // The action is looked up by Qt's internal object name; it exists only because buildForm
    // enabled the clear button. If it is not found, the clear button just empties the box without
    // starting a new search.
    if (auto *clear = m_txtSearch->findChild<QAction *>(QStringLiteral("_q_qlineeditclearaction")))
        connect(clear, &QAction::triggered, this, &LoomcratePanel::resetQuery);
    // Every link in the status label comes here; onRetryClicked acts only on the retry link.
    connect(m_statusLabel, &QLabel::linkActivated, this, &LoomcratePanel::onRetryClicked);
    connect(m_txtSearch, &QLineEdit::returnPressed, this, &LoomcratePanel::onSearchClicked);
    connect(m_btnSearch, &QPushButton::clicked, this, &LoomcratePanel::onSearchClicked);
    connect(m_model, &LoomcrateModel::stateChanged, this, &LoomcratePanel::onStateChanged);
    connect(m_model, &LoomcrateModel::progressIndicatorUpdated, this, &LoomcratePanel::onProgressIndicatorUpdated);
    connect(m_model, &QAbstractItemModel::dataChanged, m_delegate, &LoomcrateItemDelegate::invalidateData);
    connect(m_model, &QAbstractItemModel::layoutChanged, m_delegate, &LoomcrateItemDelegate::invalidateLayout);
    connect(m_model, &QAbstractItemModel::modelReset, m_delegate, &LoomcrateItemDelegate::invalidateLayout);
    // Rows of new pages are scanned for taxonomy terms; the delegate caches are reset by the three
    // connections above.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &LoomcratePanel::onRowsInserted);
    connect(m_model, &LoomcrateModel::fileDownloaded, this, &LoomcratePanel::onPatchDownloaded);
    // Queued: the new search starts once the delegate's event handling has returned.
    connect(m_delegate, &LoomcrateItemDelegate::tagClicked, this, &LoomcratePanel::searchForTag,
            Qt::QueuedConnection);
    connect(this, &LoomcrateBrowser::invalidateLayout, m_delegate, &LoomcrateItemDelegate::invalidateLayout);
    // Activation is filtered to patch rows in onPatchActivated, so clicks on the spinner or error
    // row do nothing there.
    connect(m_list, &QAbstractItemView::activated, this, &LoomcratePanel::onPatchActivated);
    connect(m_list, &QAbstractItemView::pressed, this, &LoomcrateBrowser::pressed);

    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);

    // The parameters start with only the sort order. The model keeps them for its first search
    // once the client is initialised.
    loomcrate::QueryParams params;
    applyOrder(params, currentOrder());
    m_model->setQueryParams(params);
    // The initial state (STATE_NONE) hides the search row and list and shows the status frame with
    // buildForm's loading text.
    onStateChanged(m_model->state());
}

LoomcratePanel::~LoomcratePanel()
{
    // The view must not keep a pointer to a delegate that is about to be deleted.
    m_list->setItemDelegate(nullptr);
    delete m_delegate;
    m_delegate = nullptr;
    // The list lets go of the model before the model waits for its running task.
    m_list->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
}

void LoomcratePanel::buildForm()
{
    setWindowTitle(QStringLiteral("Loomcrate"));
    resize(736, 394);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    m_verticalLayoutMain = new QVBoxLayout(this);
    m_verticalLayoutMain->setObjectName(QStringLiteral("verticalLayoutMain"));
    // Replaced by the style's vertical spacing in onDpiChanged.
    m_verticalLayoutMain->setSpacing(kMainSpacing);
    m_verticalLayoutMain->setContentsMargins(0, 0, 0, 0);

    m_statusFrame = new QFrame(this);
    m_statusFrame->setObjectName(QStringLiteral("statusFrame"));
    m_statusFrame->setFrameShape(QFrame::StyledPanel);
    m_statusFrame->setFrameShadow(QFrame::Sunken);
    m_statusFrame->setBackgroundRole(QPalette::Base);
    m_statusFrame->setAutoFillBackground(true);
    m_verticalLayout = new QVBoxLayout(m_statusFrame);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_verticalLayout->setSpacing(0);
    m_verticalLayout->setContentsMargins(0, 0, 0, 0);
    m_statusLabel = new QLabel(m_statusFrame);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setForegroundRole(QPalette::Text);
    // '-' is also the model's first spinner character, so the first step of the animation changes
    // the text smoothly.
    m_statusLabel->setText(loomcrateLoadingText('-'));
    m_verticalLayout->addWidget(m_statusLabel);
    m_verticalLayoutMain->addWidget(m_statusFrame);

    m_horizontalLayout = new QHBoxLayout();
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_txtSearch = new QLineEdit(this);
    m_txtSearch->setObjectName(QStringLiteral("txtSearch"));
    m_txtSearch->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_txtSearch->setClearButtonEnabled(true);
    m_txtSearch->setPlaceholderText(QStringLiteral("Search presets..."));
    m_horizontalLayout->addWidget(m_txtSearch);
    m_btnSearch = new QPushButton(QStringLiteral("Search"), this);
    m_btnSearch->setObjectName(QStringLiteral("btnSearch"));
    m_horizontalLayout->addWidget(m_btnSearch);
    m_orderByLabel = new QLabel(QStringLiteral("Sort:"), this);
    m_orderByLabel->setObjectName(QStringLiteral("orderByLabel"));
    m_horizontalLayout->addWidget(m_orderByLabel);
    m_orderBy = new QComboBox(this);
    m_orderBy->setObjectName(QStringLiteral("orderBy"));
    m_orderBy->setFrame(true);
    m_orderBy->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_orderByLabel->setBuddy(m_orderBy);
    m_horizontalLayout->addWidget(m_orderBy);
    m_verticalLayoutMain->addLayout(m_horizontalLayout);

    m_list = new LoomcrateListView(this);
    m_list->setObjectName(QStringLiteral("lcview"));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setAutoScroll(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSelectionRectVisible(true);
    m_verticalLayoutMain->addWidget(m_list);

    setTabOrder(m_txtSearch, m_btnSearch);
    setTabOrder(m_btnSearch, m_orderBy);
    setTabOrder(m_orderBy, m_list);
}

// ---- the window's calls -------------------------------------------------------------------------

void LoomcratePanel::setCaBundlePath(const QByteArray &path)
{
    m_caBundlePath = path;
}

void LoomcratePanel::restoreSettings(QSettings &settings)
{
    // A missing key falls back to the name of OB_MODIFIED_DESC, and unknown text also maps to it.
    // If the index changes, onOrderByIndexChanged starts a search; before initialisation the model
    // only records the order.
    const QString stored =
        settings.value(QStringLiteral("%1/%2").arg(QLatin1String(kSettingsGroup), QLatin1String(kOrderByKey)),
                       orderBySettingName(OB_MODIFIED_DESC))
            .toString();
    m_orderBy->setCurrentIndex(orderByFromSettingText(stored));
}

void LoomcratePanel::saveSettings(QSettings &settings)
{
    // The same "loomcrate/order_by" key that restoreSettings reads.
    settings.beginGroup(QLatin1String(kSettingsGroup));
    settings.setValue(QLatin1String(kOrderByKey), orderBySettingName(currentOrder()));
    settings.endGroup();
}

void LoomcratePanel::onDpiChanged(qreal)
{
    // The window's DPI and zoom (the panel may float in a dock of its own).
    setMinimumHeight(int(kMinimumHeight * effectiveDpi(nullptr)));
    m_delegate->invalidateLayout();
    // The style's spacing takes the place of kMainSpacing from buildForm.
    m_verticalLayoutMain->setSpacing(style()->layoutSpacing(QSizePolicy::DefaultType, QSizePolicy::DefaultType,
                                                            Qt::Vertical));
    QMargins margins = m_txtSearch->textMargins();
    // Logical DPI scaled from the 96-DPI margin: at 144 DPI, 144 × 6 / 96 = 9 pixels.
    margins.setLeft(int(std::lround(widgetLogicalDpi(nullptr) * kSearchTextMargin / 96.0)));
    m_txtSearch->setTextMargins(margins);
    // Cards are drawn by the delegate, whose layout was just invalidated, so the viewport is
    // repainted.
    m_list->viewport()->update();
}

void LoomcratePanel::showEvent(QShowEvent *event)
{
    LoomcrateBrowser::showEvent(event);
    // The client (its TLS set-up on a worker) is not needed to show the editor's window.
    runAfterWindowShown(this, [this] { m_model->initialize(m_caBundlePath.constData()); });
}

// ---- the model's state --------------------------------------------------------------------------

void LoomcratePanel::onStateChanged(LoomcrateModel::State state)
{
    if (state == LoomcrateModel::STATE_INITIALIZING || state == LoomcrateModel::STATE_QUERYING) {
        // The loading message at once, not only at the spinner's next step: a retry from the error
        // page shows that it runs.
        m_statusLabel->setText(loomcrateLoadingText(m_model->spinnerCharacter()));
    } else if (state == LoomcrateModel::STATE_INITIALIZING_ERROR) {
        // Minimum time the loading message stays up after "Retry?". Without a retry, shown equals
        // keep, so the error page appears at once.
        const qint64 keep = loomcrateBrowserTimings().retryShown.count();
        const qint64 shown = m_retried.isValid() ? m_retried.elapsed() : keep;
        // Invalidated so that only the first error after a click is delayed.
        m_retried.invalidate();
        // Example: keep 500, error after 120 → the page is shown 380 later, and only if the model
        // is still in that error state.
        if (shown < keep) {
            // An error that came back at once after "Retry?" waits until the loading message was seen.
            QTimer::singleShot(int(keep - shown), this, [this] {
                if (m_model->state() == LoomcrateModel::STATE_INITIALIZING_ERROR)
                    showErrorPage();
            });
        } else {
            showErrorPage();
        }
    }
    // STATE_QUERYING_ERROR counts as showing results: its error appears as the model's status row
    // in the list, not on the status page. STATE_QUERYING hides the list while the first page of a
    // search loads.
    const bool results = state == LoomcrateModel::STATE_QUERYING_MORE ||
                         state == LoomcrateModel::STATE_QUERYING_ERROR || state == LoomcrateModel::STATE_IDLING;
    for (QWidget *widget : {static_cast<QWidget *>(m_txtSearch), static_cast<QWidget *>(m_btnSearch),
                            static_cast<QWidget *>(m_orderByLabel), static_cast<QWidget *>(m_orderBy),
                            static_cast<QWidget *>(m_list)})
        widget->setVisible(results);
    m_statusFrame->setVisible(!results);
}

void LoomcratePanel::onProgressIndicatorUpdated(char character)
{
    const LoomcrateModel::State state = m_model->state();
    // Steps in other states are ignored, so the error page's text is not overwritten by the
    // spinner.
    if (state == LoomcrateModel::STATE_INITIALIZING || state == LoomcrateModel::STATE_QUERYING)
        m_statusLabel->setText(loomcrateLoadingText(character));
}

void LoomcratePanel::onRetryClicked(const QString &link)
{
    if (link != QLatin1String(kRetryLink))
        return;
    // Timed from the click so that onStateChanged can hold back an immediate error.
    m_retried.start();
    m_model->initialize(m_caBundlePath.constData());
}

void LoomcratePanel::showErrorPage()
{
    m_statusLabel->setText(loomcrateErrorHtml(m_model->lastError(), m_model->lastErrorCause()));
}

QString LoomcratePanel::lastDownloadFailure() const
{
    return m_model->lastDownloadFailure();
}

// ---- searches -----------------------------------------------------------------------------------

int LoomcratePanel::currentOrder() const
{
    return m_orderBy->currentIndex();
}

void LoomcratePanel::startSearch(loomcrate::QueryParams params)
{
    // params is taken by value so the combo's order can be added before the model sees it.
    applyOrder(params, currentOrder());
    m_model->setQuery(params);
    m_list->clearSelection();
    m_list->scrollToTop();
}

void LoomcratePanel::onSearchClicked()
{
    // The text as the service reads it: UTF-8.
    const QString text = QString::fromUtf8(m_txtSearch->text().toUtf8());
    startSearch(parseSearchText(text, m_slugToId));
}

void LoomcratePanel::resetQuery()
{
    startSearch(loomcrate::QueryParams());
}

void LoomcratePanel::searchForTag(const loomcrate::TaxonomyInline &tag, LoomcrateItemDelegate::TagType type)
{
    loomcrate::QueryParams params;
    switch (type) {
    // Each kind searches for that term's id alone. TT_PLAIN_TEXT leaves only the order, which
    // lists everything.
    case LoomcrateItemDelegate::TT_CATEGORY: params.setCategories({tag.id}); break;
    case LoomcrateItemDelegate::TT_AUTHOR: params.setAuthors({tag.id}); break;
    case LoomcrateItemDelegate::TT_TAG: params.setTags({tag.id}); break;
    case LoomcrateItemDelegate::TT_PLAIN_TEXT: break;
    }
    applyOrder(params, currentOrder());
    m_model->setQuery(params);
    // The box is rewritten from the params so that it shows the term as a prefixed slug.
    m_txtSearch->setText(searchTextFor(params, m_idToTaxonomy));
    m_list->clearSelection();
    m_list->scrollToTop();
}

void LoomcratePanel::onOrderByIndexChanged(int index)
{
    // -1, sent when the combo has no current item, and other out-of-range indices are ignored.
    if (index >= 0 && index < OB_COUNT)
        onOrderByChanged(OrderBy(index));
}

void LoomcratePanel::onOrderByChanged(LoomcratePanel::OrderBy orderBy)
{
    // Kept by the model, so that a search before its initialisation has finished still sorts so.
    loomcrate::QueryParams params;
    applyOrder(params, orderBy);
    m_model->setQueryParams(params);
    // Reruns the box's current text; startSearch reads the new order from the combo again.
    onSearchClicked();
}

void LoomcratePanel::onRowsInserted(const QModelIndex &parent, int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row, 0, parent);
        // Busy-indicator and error rows carry no patch.
        if (index.data(LoomcrateModel::ROLE_TYPE).toInt() != LoomcrateModel::TYPE_ITEM)
            continue;
        const auto patch = index.data(LoomcrateModel::ROLE_PATCH).value<loomcrate::Patch>();
        // Later rows overwrite earlier entries for the same id or slug.
        auto remember = [this](const loomcrate::TaxonomyInline &term) {
            m_idToTaxonomy[term.id] = term;
            m_slugToId[QString::fromStdString(term.slug)] = term.id;
        };
        for (const loomcrate::TaxonomyInline &category : patch.categories)
            remember(category);
        for (const loomcrate::TaxonomyInline &tag : patch.tags)
            remember(tag);
        // The author is stored as a taxonomy term so "author:" words resolve through the same
        // maps.
        remember(loomcrate::TaxonomyInline{patch.author.id, patch.author.slug, patch.author.name});
    }
}

// ---- activation ---------------------------------------------------------------------------------

void LoomcratePanel::onPatchActivated(const QModelIndex &index)
{
    if (!index.isValid() || index.data(LoomcrateModel::ROLE_TYPE).toInt() != LoomcrateModel::TYPE_ITEM)
        return;
    // Disabled before the call because downloadPatch may answer at once with -1, which re-enables
    // the panel within the call.
    setEnabled(false);
    m_model->downloadPatch(QPersistentModelIndex(index));
}

void LoomcratePanel::onPatchDownloaded(const QPersistentModelIndex &index, loomcrate::result_t code,
                                       const loomcrate::PatchExtended &patch, const QByteArray &data)
{
    // Re-enabled even when the row has gone (for example, removed by a new search), so the panel
    // never stays disabled.
    setEnabled(true);
    if (!index.isValid())
        return;
    // On failure, or when the record lists no file, a default File is passed with the code.
    const loomcrate::File file = code >= 0 && !patch.files.empty() ? patch.files.front() : loomcrate::File();
    emit patchDownloaded(patch, index.data(LoomcrateModel::ROLE_IMAGE).value<QImage>(),
                         index.data(LoomcrateModel::ROLE_THUMBNAIL).value<QPixmap>(), code, file, data);
}
