#include "spreadsheet/SpreadsheetApp.h"

#include "platform/Failure.h"
#include "platform/convert/OtherFormats.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/files/NativeName.h"
#include "spreadsheet/SpreadsheetState.h"

#include <QFileInfo>

namespace tavrello {

namespace {

SheetWindowFactory g_windowFactory = nullptr;

[[noreturn]] void Fail(const QString& description) { throw Failure(description.toStdString()); }

} // namespace

QString spreadsheet_detail::SheetKindName(workbook::SheetKind kind)
{
    switch (kind) {
    case workbook::SheetKind::Worksheet:
        return QStringLiteral("worksheet");
    case workbook::SheetKind::Chartsheet:
        return QStringLiteral("chart sheet");
    case workbook::SheetKind::Dialogsheet:
        return QStringLiteral("dialog sheet");
    case workbook::SheetKind::Macrosheet:
        return QStringLiteral("macro sheet");
    }
    return QStringLiteral("sheet");
}

namespace {

spreadsheet_detail::BookState& OpenBook(const std::shared_ptr<spreadsheet_detail::BookState>& book)
{
    if (!book)
        Fail(QStringLiteral("No workbook is at hand: the workbook was not opened."));
    return *book;
}

spreadsheet_detail::AppState& LiveApp(const std::shared_ptr<spreadsheet_detail::AppState>& app)
{
    if (!app)
        Fail(QStringLiteral("No spreadsheet instance is at hand: the workbook was not opened."));
    return *app;
}

} // namespace

void SetSheetWindowFactory(SheetWindowFactory factory) { g_windowFactory = factory; }
SheetWindowFactory InstalledSheetWindowFactory() { return g_windowFactory; }

namespace spreadsheet_detail {

workbook::Workbook& BookState::get() const
{
    if (!book)
        Fail(QStringLiteral("The workbook \"%1\" is closed: its spreadsheet instance has quit.")
                 .arg(QString::fromStdString(name)));
    return *book;
}

SheetWindow* AppState::ensureWindow()
{
    if (!window && g_windowFactory) {
        window = g_windowFactory();
        if (window)
            window->ShowWorkbook(lastBook());
    }
    return window.get();
}

WorkbookHandle AppState::lastBook() const
{
    return books.empty() ? WorkbookHandle() : WorkbookHandle(books.back());
}

void AppState::quit()
{
    // The window goes first: it reads the workbooks while it exists.
    window.reset();
    for (const auto& book : books) {
        book->book.reset();
        book->app = nullptr;
    }
    books.clear();
}

} // namespace spreadsheet_detail

// ---- SpreadsheetApp

SpreadsheetApp::SpreadsheetApp()
    : m_app(std::make_shared<spreadsheet_detail::AppState>())
{
}
SpreadsheetApp::~SpreadsheetApp() = default;
SpreadsheetApp::SpreadsheetApp(const SpreadsheetApp&) = default;
SpreadsheetApp& SpreadsheetApp::operator=(const SpreadsheetApp&) = default;

SpreadsheetApp::WorkbookList SpreadsheetApp::Workbooks() const
{
    LiveApp(m_app);
    return WorkbookList(m_app);
}

WorkbookHandle SpreadsheetApp::WorkbookList::Open(const QString& fileName, bool editable) const
{
    // The component opens a template itself whatever `editable` says.
    (void)editable;
    auto& app = LiveApp(m_app);
    auto state = std::make_shared<spreadsheet_detail::BookState>();
    if (convert::IsOtherFormat(fileName)) {
        // Worked on as a converted copy; Save and SaveAs convert back.
        const convert::Converted converted = convert::ConvertToXlsx({ fileName }).front();
        if (converted.xlsx.isEmpty())
            Fail(converted.problem);
        state->book = workbook::Workbook::Open(converted.xlsx.toStdString());
        state->origin = QFileInfo(fileName).absoluteFilePath();
        state->name = QFileInfo(fileName).fileName().toStdString();
    } else {
        state->book = workbook::Workbook::Open(files::NameToBytes(fileName).toStdString());
        state->name = state->book->Name();
    }
    state->app = &app;
    app.books.push_back(state);
    WorkbookHandle handle(state);
    if (app.window)
        app.window->ShowWorkbook(handle);
    return handle;
}

int SpreadsheetApp::WorkbookList::Count() const { return int(LiveApp(m_app).books.size()); }

WorkbookHandle SpreadsheetApp::WorkbookList::Item(int n) const
{
    const auto& books = LiveApp(m_app).books;
    if (n < 1 || n > int(books.size()))
        Fail(books.empty()
                ? QStringLiteral("There is no workbook number %1: no workbook is open.").arg(n)
                : QStringLiteral("There is no workbook number %1: %2 workbooks are open.")
                      .arg(n)
                      .arg(books.size()));
    return WorkbookHandle(books[std::size_t(n - 1)]);
}

void SpreadsheetApp::SetVisible(bool visible) const
{
    auto& app = LiveApp(m_app);
    SheetWindow* window = visible ? app.ensureWindow() : app.window.get();
    if (window)
        window->SetVisible(visible);
}

bool SpreadsheetApp::Visible() const
{
    auto& app = LiveApp(m_app);
    return app.window && app.window->IsVisible();
}

std::optional<RangeHandle> SpreadsheetApp::InputBox(const QString& prompt, int type) const
{
    auto& app = LiveApp(m_app);
    if (type != 8)
        Fail(QStringLiteral("The input box asks only for cells (type 8), not for type %1.")
                 .arg(type));
    if (app.books.empty())
        return std::nullopt;
    SheetWindow* window = app.ensureWindow();
    if (!window)
        return std::nullopt;
    // Keep the instance alive across the wait, whatever a handler does meanwhile.
    const auto keep = m_app;
    return window->AskForRange(prompt);
}

void SpreadsheetApp::Quit() const { LiveApp(m_app).quit(); }

// ---- WorkbookHandle

bool WorkbookHandle::IsOpen() const { return m_book && m_book->book; }

QString WorkbookHandle::Name() const
{
    const auto& state = OpenBook(m_book);
    if (!state.origin.isEmpty()) {
        state.get();
        return QFileInfo(state.origin).fileName();
    }
    return QString::fromStdString(state.get().Name());
}

QString WorkbookHandle::FullName() const
{
    const auto& state = OpenBook(m_book);
    if (!state.origin.isEmpty()) {
        state.get();
        return state.origin;
    }
    return QString::fromStdString(state.get().Path());
}

std::vector<WorksheetHandle> WorkbookHandle::Worksheets() const
{
    std::vector<WorksheetHandle> sheets;
    for (int index : OpenBook(m_book).get().WorksheetIndices())
        sheets.push_back(WorksheetHandle(m_book, index));
    return sheets;
}

WorksheetHandle WorkbookHandle::ActiveSheet() const
{
    auto& book = OpenBook(m_book).get();
    const int index = book.ActiveSheetIndex();
    const auto& sheets = book.Sheets();
    if (index < 0 || index >= int(sheets.size()))
        Fail(QStringLiteral("The workbook \"%1\" has no active sheet.")
                 .arg(QString::fromStdString(book.Name())));
    const auto& info = sheets[std::size_t(index)];
    if (info.kind != workbook::SheetKind::Worksheet)
        Fail(QStringLiteral("The active sheet \"%1\" of \"%2\" is a %3, not a worksheet: it has no "
                            "cells to work on. Make a worksheet the active sheet, or choose the "
                            "entire workbook.")
                 .arg(QString::fromStdString(info.name), QString::fromStdString(book.Name()),
                     spreadsheet_detail::SheetKindName(info.kind)));
    return WorksheetHandle(m_book, index);
}

namespace {

bool AskToReplace(const std::string& question, const std::string&)
{
    return MsgBox(QString::fromStdString(question), MsgButtons::YesNo) == MsgAnswer::Yes;
}

// After a save through LibreOffice: the workbook now lives at `saved`. An .xlsb
// workbook, which LibreOffice cannot write, was saved as the .xlsx beside its name
// and is a workbook of the component's own from then on; the user is told.
void Settle(spreadsheet_detail::BookState& state, const QString& asked, const QString& saved)
{
    if (convert::IsOtherFormat(saved)) {
        state.origin = QFileInfo(saved).absoluteFilePath();
        state.name = QFileInfo(saved).fileName().toStdString();
        return;
    }
    state.origin.clear();
    state.name = state.book->Name();
    MsgBox(convert::SavedAsXlsxNotice(asked, saved));
}

} // namespace

void WorkbookHandle::Save() const
{
    auto& state = OpenBook(m_book);
    auto& book = state.get();
    if (state.origin.isEmpty()) {
        book.Save();
        state.name = book.Name();
        return;
    }
    const QString origin = state.origin;
    Settle(state, origin, convert::SaveAsOtherFormat(book, origin, origin, AskToReplace));
}

void WorkbookHandle::SaveAs(const QString& path) const
{
    auto& state = OpenBook(m_book);
    auto& book = state.get();
    if (!convert::IsOtherFormat(path)) {
        book.SaveAs(files::NameToBytes(path).toStdString(), AskToReplace);
        state.origin.clear();
        state.name = book.Name();
        return;
    }
    Settle(state, path, convert::SaveAsOtherFormat(book, state.origin, path, AskToReplace));
}

workbook::Workbook& WorkbookHandle::Component() const { return OpenBook(m_book).get(); }

} // namespace tavrello
