// The main window's command slots and event handlers: the View menu (DPI, zoom, note display,
// tooltips), the help and web pages, the telemetry option and the About box. Each command is
// connected from construction on.

#include "app/zentrel_editor.h"

#include "app/aitools.h"
#include "app/editortelemetry.h"
#include "app/resourcechangelog.h"

#include "uicommon/afterwindowshown.h"
#include "uicommon/dialogs.h"
#include "uicommon/displayflags.h"
#include "uicommon/helppages.h"
#include "uicommon/lcdescriptionbrowser.h"
#include "uicommon/markdown.h"
#include "uicommon/stringlengthinbytesvalidator.h"
#include "document/pipelinemodel.h"
#include "uicommon/uiscale.h"
#include "uicommon/urlopener.h"
#include "views/pipelineview.h"

#include <QApplication>
#include <QHeaderView>
#include <QDockWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextCursor>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <vector>

// ---- loopback interface and telemetry ------------------------------------------------------------

void zentrel_editor::onApiRequestHandled(const QString &method, const QString &requestPath, int status)
{
    if (telemetrySending())
        m_telemetry->record(TelemetryEvent::laReq(method, requestPath, status));
}

// ---- description and comment editing ------------------------------------------------------------

void zentrel_editor::onCommentEditingStarted()
{
    m_commentBytesLabel->clear();
    statusBar()->insertPermanentWidget(0, m_commentBytesLabel, 0);
    m_commentBytesLabel->show();
}

void zentrel_editor::onCommentEdited(size_t used, size_t total)
{
    m_commentBytesLabel->setText(tr("%1 comment bytes remaining.").arg(qulonglong(total - used)));
}

void zentrel_editor::onCommentEditingEnded()
{
    statusBar()->removeWidget(m_commentBytesLabel);
}

void zentrel_editor::onDescriptionChanged()
{
    const QString description = m_document ? m_document->description() : QString();
    ui->view->setHtml(descriptionHtml(description));
    if (ui->edit->toPlainText() != description)
        ui->edit->setPlainText(description);
}

void zentrel_editor::onDescriptionEdited()
{
    const QString text = ui->edit->toPlainText();
    // The window's own changes come back here with the accepted text.
    if (text == m_lastAcceptedDescription)
        return;
    QString fixed = text;
    StringLengthInBytesValidator(kDescriptionBytes).fixup(fixed);
    if (fixed.size() >= text.size()) {
        m_lastAcceptedDescription = text;
        m_lastAcceptedDescriptionModified = ui->edit->document()->isModified();
        if (m_document) {
            const size_t revision = m_document->revision();
            m_document->setDescription(text);
            // No undo step and no version change announce it: the new revision is told here.
            if (m_document->revision() != revision)
                notifyResourcesChanged(ResourceChangeLog::documentResourceUris());
        }
        return;
    }
    // Over the limit: the whole edit is taken back, the cursor stays where it was. Putting the
    // text back resets the editor's modified state; the accepted text's state is restored, so
    // earlier edits do not look saved.
    const int position = ui->edit->textCursor().position();
    const bool wasModified = m_lastAcceptedDescriptionModified;
    const bool wasLoading = m_loading;
    m_loading = true;
    ui->edit->setPlainText(m_lastAcceptedDescription);
    ui->edit->document()->setModified(wasModified);
    m_loading = wasLoading;
    m_lastAcceptedDescriptionModified = wasModified;
    setDocumentModified(wasModified);
    QTextCursor cursor = ui->edit->textCursor();
    cursor.setPosition(qMin(position, m_lastAcceptedDescription.size()), QTextCursor::MoveAnchor);
    ui->edit->setTextCursor(cursor);
}

void zentrel_editor::setPropertySectionExpanded(const QModelIndex &index, bool expanded)
{
    if (!m_propertiesModel)
        return;
    m_expansion.setSectionExpanded(m_propertiesModel->pipeId(), index, expanded);
}

// A pipe dropped from outside needs nothing more of the window.
void zentrel_editor::onNewPipeDropped(const QModelIndex &, pipe_t) {}

// ---- DPI and zoom --------------------------------------------------------------------------------

void zentrel_editor::trackWindowDpi()
{
    QWindow *handle = windowHandle();
    if (!handle)
        return;
    connect(handle, &QWindow::screenChanged, this, &zentrel_editor::onScreenChanged, Qt::UniqueConnection);
    QScreen *screen = handle->screen();
    // During the start-up a window already scaled for this screen's DPI is not scaled again.
    const bool scaledForScreen = windowShownWorkHeld() && screen &&
                                 screen->logicalDotsPerInch() == m_dpi && m_scaledForDpi == effectiveDpi(this);
    followScreen(screen);
    if (screen && !scaledForScreen)
        setDpi(screen->logicalDotsPerInch());
}

void zentrel_editor::onScreenChanged(QScreen *screen)
{
    followScreen(screen);
    if (screen)
        setDpi(screen->logicalDotsPerInch());
}

void zentrel_editor::followScreen(QScreen *screen)
{
    // Only the screen the window is on may change its DPI.
    if (m_trackedScreen)
        disconnect(m_trackedScreen, &QScreen::logicalDotsPerInchChanged, this, &zentrel_editor::setDpi);
    m_trackedScreen = screen;
    if (screen)
        connect(screen, &QScreen::logicalDotsPerInchChanged, this, &zentrel_editor::setDpi);
}

void zentrel_editor::setDpi(qreal dpi)
{
    m_dpi = dpi;
    const double s = effectiveDpi(this);

    ui->pipelineView->applyDpiScale();

    // The wide icons carry the hub's state text while no hub is in step with the document.
    const ZentrelSync::Status status = m_sync.status();
    const bool narrow = m_sync.isInSync() || status == ZentrelSync::STATUS_CONNECTED ||
                        status == ZentrelSync::STATUS_FIRMWARE_UPGRADE;
    const double iconWidth = narrow ? 32 : 103;
    ui->toolBar->setIconSize(QSize(int(iconWidth * s), int(32 * s)));

    // Room for one column of 64-pixel palette items.
    const QStyle *appStyle = QApplication::style();
    ui->pipesDockWidget->setMinimumWidth(int(double(appStyle->pixelMetric(QStyle::PM_ScrollBarExtent)) + 64 * s + 4 +
                                             appStyle->pixelMetric(QStyle::PM_LayoutLeftMargin) +
                                             appStyle->pixelMetric(QStyle::PM_LayoutRightMargin)));

    const int top = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent) - 2;
    for (QLayout *layout : {ui->verticalLayoutPipes, ui->verticalLayoutProperties, ui->verticalLayoutDescription,
                            ui->verticalLayoutHelp, ui->verticalLayoutLoomcrate, ui->verticalLayoutEventMonitor})
        layout->setContentsMargins(0, top, 0, 0);

    m_scaledForDpi = s;
    emit dpiChanged(dpi);
    // The patch browser has set its minimum height for the DPI; the room kept for the pipes may
    // lower it again.
    m_patchBrowserMinimumHeight = ui->loomcrateBrowser->minimumHeight();
    m_roomForPipesPasses = kRoomForPipesPasses;
    scheduleRoomForPipes();
}

QAction *zentrel_editor::zoomAction(uint32_t &percentage)
{
    switch (percentage) {
    case 50: return ui->action50;
    case 75: return ui->action75;
    case 100: return ui->action100;
    case 125: return ui->action125;
    case 150: return ui->action150;
    case 175: return ui->action175;
    case 200: return ui->action200;
    default: percentage = 100; return ui->action100;
    }
}

void zentrel_editor::zoom(uint32_t percentage)
{
    if (m_zoomAction)
        m_zoomAction->setChecked(false);
    QAction *action = zoomAction(percentage);
    action->setChecked(true);
    m_zoomPercentage = percentage;
    m_zoomAction = action;
    setUiScaleFactor(double(percentage) / 100.0 / 96.0);
    setDpi(widgetLogicalDpi(nullptr));
}

// ---- files ---------------------------------------------------------------------------------------

void zentrel_editor::openDocument()
{
    _openDocument(false);
}

void zentrel_editor::openExample()
{
    _openDocument(true);
}

void zentrel_editor::shareOnLoomcrate()
{
    // The upload page is opened whatever the save's outcome.
    saveDocument();
    openWebUrlOrReport(this, QUrl(QString::fromLatin1(kShareUploadUrl)));
}

// ---- view, help and AI tools ---------------------------------------------------------------------

void zentrel_editor::setNoteValueDisplay(int style)
{
    QAction *action = ui->actionMiddleC_C4; // style 2 and any value the menu does not offer
    switch (style) {
    case 0: action = ui->actionNoteNumber; break;
    case 1: action = ui->actionMiddleC_C5; break;
    case 3: action = ui->actionMiddleC_C3; break;
    default: break;
    }
    if (m_noteDisplayAction)
        m_noteDisplayAction->setChecked(false);
    action->setChecked(true);
    setNoteNamingStyle(style);
    m_noteDisplayAction = action;
    // The note texts of the properties panel are drawn again.
    if (m_propertiesModel)
        emit m_propertiesModel->layoutChanged();
    emit noteDisplayChanged(style);
}

void zentrel_editor::toggleShowTooltips()
{
    setTooltipsEnabled(!tooltipsEnabled());
    ui->actionShowTooltips->setChecked(tooltipsEnabled());
    QToolTip::hideText();
}

void zentrel_editor::openSendFeedback()
{
    openWebUrlOrReport(this, QUrl(QString::fromLatin1(kFeedbackUrl)));
}

void zentrel_editor::openDocumentation()
{
    openWebUrlOrReport(this, QUrl(QString::fromLatin1(kDocumentationUrl)));
}

void zentrel_editor::onLoomcrateBrowserFocused(const QModelIndex &)
{
    setHelpSource(contextHelpUrl(HELP_PAGE_INSERTING_FROM_LOOMCRATE));
}

void zentrel_editor::onEventMonitorFocused()
{
    setHelpSource(contextHelpUrl(HELP_PAGE_MIDI_MONITOR));
}

void zentrel_editor::about()
{
    MessageBoxRequest box;
    box.icon = QMessageBox::Information;
    box.parent = this;
    box.title = tr("About Zentrel Editor");
    box.text = tr("<h3>Zentrel Editor %1</h3>"
                  "<p>Builds, stores and sends the pipelines of the Zentrel MIDI hub.</p>"
                  "<p>Built with Qt %2, running on Qt %3.</p>"
                  "<p>Copyright Varnek. All rights reserved.</p>")
                   .arg(QCoreApplication::applicationVersion().toHtmlEscaped(), QStringLiteral(QT_VERSION_STR),
                        QString::fromLatin1(qVersion()));
    box.buttons = QMessageBox::Ok;
    dialogs().messageBox(box);
}


// ---- events --------------------------------------------------------------------------------------

void zentrel_editor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Once the layout has placed the docks and the view for the new size.
    m_roomForPipesPasses = kRoomForPipesPasses;
    scheduleRoomForPipes();
}

void zentrel_editor::scheduleRoomForPipes()
{
    if (m_roomForPipesScheduled || m_roomForPipesPasses <= 0)
        return;
    m_roomForPipesScheduled = true;
    --m_roomForPipesPasses;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_roomForPipesScheduled = false;
            keepRoomForPipes();
        },
        Qt::QueuedConnection);
}

void zentrel_editor::keepRoomForPipes()
{
    if (!ui->pipelineView->isVisible())
        return;
    // The sizes read below are the ones the layout gives now, after any resize still pending.
    layout()->activate();
    const bool narrowed = keepWidthForPipes();
    const bool lowered = keepHeightForPipes();
    // The docks' separators and rounding may leave a few pixels: one more look once laid out.
    if (narrowed || lowered)
        scheduleRoomForPipes();
}

bool zentrel_editor::keepWidthForPipes()
{
    // The dock areas keep their widths when the window narrows, so the pipeline view alone would
    // shrink. The docks give up what the view needs for six pipes first, down to their minimums.
    PipelineView *view = ui->pipelineView;
    const int wanted = kPipesKeptInView * view->header()->defaultSectionSize();
    int missing = wanted - view->viewport()->width();
    if (missing <= 0)
        return false;

    // One dock per column of the side areas (docks stacked in a column share its width).
    struct Column
    {
        QDockWidget *dock;
        int width;
        int slack;
    };
    std::vector<Column> columns;
    int slack = 0;
    for (QDockWidget *dock : findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const Qt::DockWidgetArea area = dockWidgetArea(dock);
        if (dock->isHidden() || dock->isFloating() || (area != Qt::LeftDockWidgetArea && area != Qt::RightDockWidgetArea))
            continue;
        const bool sameColumn = std::any_of(columns.begin(), columns.end(), [&](const Column &c) {
            return dockWidgetArea(c.dock) == area && c.dock->x() == dock->x();
        });
        const int minimum = std::max(dock->minimumWidth(), dock->minimumSizeHint().width());
        if (sameColumn || dock->width() <= minimum)
            continue;
        columns.push_back({dock, dock->width(), dock->width() - minimum});
        slack += columns.back().slack;
    }
    if (slack <= 0)
        return false;
    missing = std::min(missing, slack);
    QList<QDockWidget *> docks;
    QList<int> widths;
    int left = missing;
    for (const Column &column : columns) {
        // Each column gives in proportion to what it can give; rounding goes to the last ones.
        const int share = std::min({column.slack, left, (missing * column.slack + slack - 1) / slack});
        left -= share;
        docks.append(column.dock);
        widths.append(column.width - share);
    }
    resizeDocks(docks, widths, Qt::Horizontal);
    return true;
}

bool zentrel_editor::keepHeightForPipes()
{
    // The bottom dock (the patch browser's) keeps its height when the window gets lower, and on a
    // low screen its minimum alone may take more than half of the column it shares with the
    // pipeline view. The view keeps the larger share: the dock gives up height first, and the
    // browser's own minimum (set for the DPI) gives way, down to what its contents need.
    QDockWidget *dock = ui->loomcrateBrowserWidget;
    QWidget *browser = ui->loomcrateBrowser;
    if (dock->isHidden() || dock->isFloating() || dockWidgetArea(dock) != Qt::BottomDockWidgetArea) {
        // Elsewhere the browser has its own minimum back.
        if (m_patchBrowserMinimumHeight > 0 && browser->minimumHeight() != m_patchBrowserMinimumHeight)
            browser->setMinimumHeight(m_patchBrowserMinimumHeight);
        return false;
    }
    const int view = ui->pipelineView->height();
    const int column = view + dock->height();
    // The dock's height at most: less than half of the column.
    const int allowed = (column - 1) / 2;
    const int chrome = dock->height() - browser->height();
    const int browserMinimum = std::max(
        {0, browser->minimumSizeHint().height(), std::min(m_patchBrowserMinimumHeight, allowed - chrome)});
    bool changed = false;
    if (browser->minimumHeight() != browserMinimum) {
        browser->setMinimumHeight(browserMinimum);
        // The dock's own minimum follows at once, so that the resize below is not held to the old one.
        for (QWidget *level : {dock->widget(), static_cast<QWidget *>(dock)}) {
            if (QLayout *contents = level->layout())
                contents->activate();
        }
        changed = true;
    }
    if (dock->height() > allowed) {
        resizeDocks({dock}, {std::max(allowed, browserMinimum + chrome)}, Qt::Vertical);
        changed = true;
    }
    return changed;
}

