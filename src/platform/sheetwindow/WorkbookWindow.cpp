#include "platform/sheetwindow/WorkbookWindow.h"

#include "platform/Failure.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/sheetwindow/SheetModel.h"
#include "platform/sheetwindow/SheetView.h"
#include "platform/workbook/Workbook.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavrello {

namespace {

enum PromptAnswer { Cancelled = 0, Accepted = 1 };

QString NoteFor(workbook::SheetKind kind)
{
    switch (kind) {
    case workbook::SheetKind::Chartsheet:
        return QObject::tr("This is a chart sheet. Charts are not shown here, and a chart sheet "
                           "has no cells to mark or translate.");
    case workbook::SheetKind::Dialogsheet:
        return QObject::tr(
            "This is a dialog sheet. It is not shown here and has no cells to mark.");
    case workbook::SheetKind::Macrosheet:
        return QObject::tr("This is a macro sheet. It is not shown here and has no cells to mark.");
    case workbook::SheetKind::Worksheet:
        break;
    }
    return {};
}

QLabel* NoteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMargin(24);
    return label;
}

} // namespace

WorkbookWindow::WorkbookWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("workbookWindow"));
    resize(900, 600);

    m_promptBar = new QWidget(this);
    m_promptBar->setObjectName(QStringLiteral("promptBar"));
    m_promptText = new QLabel(m_promptBar);
    m_promptText->setObjectName(QStringLiteral("promptText"));
    m_promptText->setWordWrap(true);
    m_address = new QLineEdit(m_promptBar);
    m_address->setObjectName(QStringLiteral("addressEdit"));
    m_address->setPlaceholderText(tr("Mark cells with the mouse (Ctrl adds a block) or type "
                                     "an address such as A1:C5,E2:E9"));
    m_ok = new QPushButton(tr("OK"), m_promptBar);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), m_promptBar);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_promptError = new QLabel(m_promptBar);
    m_promptError->setObjectName(QStringLiteral("promptError"));
    m_promptError->setWordWrap(true);
    m_promptError->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_promptError->hide();

    auto* line = new QHBoxLayout;
    line->addWidget(m_address, 1);
    line->addWidget(m_ok);
    line->addWidget(m_cancel);
    auto* bar = new QVBoxLayout(m_promptBar);
    bar->addWidget(m_promptText);
    bar->addLayout(line);
    bar->addWidget(m_promptError);
    m_promptBar->hide();

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("sheetTabs"));
    m_tabs->setTabPosition(QTabWidget::South);
    m_tabs->setDocumentMode(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_promptBar);
    layout->addWidget(m_tabs, 1);

    connect(m_tabs, &QTabWidget::currentChanged, this, &WorkbookWindow::onCurrentTabChanged);
    connect(m_ok, &QPushButton::clicked, this, &WorkbookWindow::onOk);
    connect(m_address, &QLineEdit::returnPressed, this, &WorkbookWindow::onOk);
    connect(m_address, &QLineEdit::textEdited, this, &WorkbookWindow::onAddressEdited);
    connect(m_cancel, &QPushButton::clicked, this, [this] { finishPrompt(Cancelled); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { finishPrompt(Cancelled); });

    ShowWorkbook(WorkbookHandle());
}

WorkbookWindow::~WorkbookWindow()
{
    // Should the window go while a prompt waits, the wait ends as a Cancel.
    if (m_loop)
        m_loop->exit(Cancelled);
}

void WorkbookWindow::clearTabs()
{
    m_syncing = true;
    m_sheetTabs.clear();
    while (m_tabs->count() > 0) {
        QWidget* page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page;
    }
    m_syncing = false;
}

void WorkbookWindow::ShowWorkbook(const WorkbookHandle& book)
{
    clearTabs();
    m_book = book;
    const QString title = ApplicationTitle();
    if (!m_book.IsOpen()) {
        setWindowTitle(title);
        m_tabs->addTab(NoteLabel(tr("No workbook is open."), m_tabs), tr("No workbook"));
        return;
    }
    const workbook::Workbook& component = m_book.Component();
    setWindowTitle(title.isEmpty() ? m_book.Name() : m_book.Name() + QStringLiteral(" - ") + title);

    m_syncing = true;
    const auto& sheets = component.Sheets();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const workbook::SheetInfo& info = sheets[i];
        Tab tab;
        tab.sheetIndex = int(i);
        tab.worksheet = info.kind == workbook::SheetKind::Worksheet;
        if (tab.worksheet) {
            // The grid is made when the tab is first shown: a workbook of many
            // large sheets opens as fast as one of small ones.
            tab.page = new QWidget(m_tabs);
            auto* pageLayout = new QVBoxLayout(tab.page);
            pageLayout->setContentsMargins(0, 0, 0, 0);
        } else {
            tab.page = NoteLabel(NoteFor(info.kind), m_tabs);
        }
        QString text = QString::fromStdString(info.name);
        if (info.state != workbook::SheetState::Visible)
            text += tr(" (hidden)");
        m_sheetTabs.push_back(tab);
        m_tabs->addTab(tab.page, text);
    }
    m_syncing = false;
    const int active = tabOfSheet(component.ActiveSheetIndex());
    m_tabs->setCurrentIndex(active < 0 ? 0 : active);
    onCurrentTabChanged(m_tabs->currentIndex());
}

int WorkbookWindow::tabOfSheet(int sheetIndex) const
{
    for (std::size_t i = 0; i < m_sheetTabs.size(); ++i)
        if (m_sheetTabs[i].sheetIndex == sheetIndex)
            return int(i);
    return -1;
}

SheetView* WorkbookWindow::viewOfTab(int tabIndex)
{
    if (tabIndex < 0 || tabIndex >= int(m_sheetTabs.size()))
        return nullptr;
    Tab& tab = m_sheetTabs[std::size_t(tabIndex)];
    if (!tab.worksheet || tab.tried)
        return tab.view;
    tab.tried = true;
    try {
        tab.model = new SheetModel(m_book, tab.sheetIndex, tab.page);
    } catch (const Failure& failure) {
        tab.page->layout()->addWidget(NoteLabel(
            tr("This sheet cannot be shown.\n\n%1").arg(QString::fromUtf8(failure.description())),
            tab.page));
        return nullptr;
    }
    tab.view = new SheetView(tab.page);
    tab.view->setObjectName(QStringLiteral("sheetView"));
    tab.view->setModel(tab.model);
    tab.page->layout()->addWidget(tab.view);
    SheetView* view = tab.view;
    connect(view, &SheetView::blocksMarked, this, [this, view] { onBlocksMarked(view); });
    return view;
}

void WorkbookWindow::onCurrentTabChanged(int tabIndex)
{
    if (m_syncing)
        return;
    viewOfTab(tabIndex);
    // The address line follows what is marked on the tab now shown.
    if (m_loop && tabIndex >= 0 && tabIndex < int(m_sheetTabs.size())) {
        m_syncing = true;
        m_address->setText(addressOf(m_sheetTabs[std::size_t(tabIndex)]));
        m_syncing = false;
    }
}

QString WorkbookWindow::addressOf(const Tab& tab) const
{
    if (!tab.view || tab.view->blocks().empty() || !m_book.IsOpen())
        return {};
    workbook::RangeAddress address;
    address.blocks = tab.view->blocks();
    // The sheet is named once the workbook has more than one: the line then says
    // plainly where the blocks are.
    const auto& sheets = m_book.Component().Sheets();
    if (sheets.size() > 1)
        address.sheet = sheets[std::size_t(tab.sheetIndex)].name;
    return QString::fromStdString(workbook::FormatRangeAddress(address));
}

void WorkbookWindow::onBlocksMarked(SheetView* view)
{
    if (m_syncing)
        return;
    const int current = m_tabs->currentIndex();
    if (current < 0 || current >= int(m_sheetTabs.size())
        || m_sheetTabs[std::size_t(current)].view != view)
        return;
    m_syncing = true;
    m_address->setText(addressOf(m_sheetTabs[std::size_t(current)]));
    m_syncing = false;
    m_promptError->hide();
}

void WorkbookWindow::onAddressEdited(const QString& text)
{
    if (m_syncing || !m_book.IsOpen())
        return;
    // Mark what the address names as it is typed; an address not (yet) valid
    // marks nothing and is told about only at OK.
    workbook::RangeAddress address;
    try {
        address = workbook::ParseRangeAddress(text.toStdString());
    } catch (const Failure&) {
        return;
    }
    int tabIndex = m_tabs->currentIndex();
    if (!address.sheet.empty())
        tabIndex = tabOfSheet(m_book.Component().FindSheet(address.sheet));
    // A sheet without cells (a chart sheet) is not shown for an address: OK says why.
    if (tabIndex < 0 || !m_sheetTabs[std::size_t(tabIndex)].worksheet || address.blocks.empty())
        return;
    m_syncing = true;
    m_tabs->setCurrentIndex(tabIndex);
    m_syncing = false;
    if (SheetView* view = viewOfTab(tabIndex)) {
        m_syncing = true;
        view->setBlocks(address.blocks);
        m_syncing = false;
    }
}

void WorkbookWindow::showPromptError(const QString& text)
{
    m_promptError->setText(text);
    m_promptError->show();
    m_address->setFocus();
}

void WorkbookWindow::onOk()
{
    if (!isPrompting())
        return;
    const QString text = m_address->text().trimmed();
    if (text.isEmpty())
        return showPromptError(tr("Mark a block of cells with the mouse, or type its address "
                                  "(for example A1:C5)."));
    if (!m_book.IsOpen())
        return showPromptError(tr("No workbook is open."));
    // A typed address without a sheet lies on the tab shown.
    const auto worksheets = m_book.Worksheets();
    if (worksheets.empty())
        return showPromptError(tr("This workbook has no worksheet: there are no cells to mark."));
    const int current = m_tabs->currentIndex();
    const int shownSheet = current >= 0 && current < int(m_sheetTabs.size())
        ? m_sheetTabs[std::size_t(current)].sheetIndex
        : -1;
    const WorksheetHandle* base = nullptr;
    for (const auto& sheet : worksheets)
        if (sheet.SheetIndex() == shownSheet)
            base = &sheet;
    try {
        if (!base) {
            if (workbook::ParseRangeAddress(text.toStdString()).sheet.empty())
                return showPromptError(tr("The sheet shown has no cells. Choose a worksheet's "
                                          "tab, or name the sheet in the address (Sheet1!A1:C5)."));
            base = &worksheets.front();
        }
        m_answer = base->Range(text);
    } catch (const Failure& failure) {
        return showPromptError(QString::fromUtf8(failure.description()));
    }
    finishPrompt(Accepted);
}

void WorkbookWindow::finishPrompt(int answer)
{
    // The first answer counts: a close that follows OK does not undo it.
    if (!m_loop || m_answered)
        return;
    m_answered = true;
    if (answer != Accepted)
        m_answer.reset();
    m_loop->exit(answer);
}

std::optional<RangeHandle> WorkbookWindow::AskForRange(const QString& prompt)
{
    if (m_loop || !m_book.IsOpen())
        return std::nullopt; // one prompt at a time

    m_promptText->setText(NormalizeLineBreaks(prompt));
    m_promptText->setVisible(!prompt.isEmpty());
    m_syncing = true;
    m_address->clear();
    m_syncing = false;
    m_promptError->hide();
    m_promptBar->show();
    m_answer.reset();
    m_closedDuringPrompt = false;

    // Modality takes effect only when the window is shown anew.
    const bool wasVisible = isVisible();
    const QRect place = geometry();
    hide();
    setWindowModality(Qt::ApplicationModal);
    if (wasVisible)
        setGeometry(place);
    show();
    raise();
    activateWindow();
    m_address->setFocus();

    QEventLoop loop;
    m_loop = &loop;
    m_answered = false;
    const int answer = loop.exec();
    m_loop = nullptr;

    std::optional<RangeHandle> result;
    if (answer == Accepted)
        result.swap(m_answer);
    m_answer.reset();
    m_promptBar->hide();
    const QRect after = geometry();
    hide();
    setWindowModality(Qt::NonModal);
    // Closing the window during the prompt closes it for good; otherwise it goes
    // back to how the prompt found it.
    if (wasVisible && !m_closedDuringPrompt) {
        setGeometry(after);
        show();
    }
    return result;
}

void WorkbookWindow::CellWritten(const WorkbookHandle& book, int sheetIndex, int row, int column)
{
    if (!(book == m_book))
        return;
    const int tab = tabOfSheet(sheetIndex);
    if (tab >= 0 && m_sheetTabs[std::size_t(tab)].model)
        m_sheetTabs[std::size_t(tab)].model->cellWritten(row, column);
}

void WorkbookWindow::SetVisible(bool visible)
{
    setVisible(visible);
    if (visible) {
        raise();
        activateWindow();
    }
}

bool WorkbookWindow::IsVisible() const { return isVisible(); }

void WorkbookWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window only hides it (the instance goes on); during the prompt
    // it answers Cancel.
    if (isPrompting())
        m_closedDuringPrompt = true;
    finishPrompt(Cancelled);
    event->accept();
}

} // namespace tavrello
