#pragma once
// What the handles of SpreadsheetApp.h point at. Internal to the facade.
#include "platform/workbook/Workbook.h"
#include "spreadsheet/SheetWindow.h"

#include <QString>
#include <memory>
#include <string>
#include <vector>

namespace tavrello::spreadsheet_detail {

// One open workbook. It outlives its instance when a handle still points at it;
// `book` is then null and every use fails with a description naming the file.
struct BookState {
    std::unique_ptr<workbook::Workbook> book;
    std::string name; // the file name, kept for the message about a closed workbook
    // The user's file when the workbook came through LibreOffice (.xls, .ods, ...):
    // `book` then works on a converted copy in a private folder, and saving converts
    // back. Empty for a workbook the component opened itself.
    QString origin;
    AppState* app = nullptr; // the instance that owns it; null once it quit

    // The open workbook; throws a Failure when it was closed.
    workbook::Workbook& get() const;
};

struct AppState {
    std::vector<std::shared_ptr<BookState>> books; // in the order opened
    std::unique_ptr<SheetWindow> window; // made on first need, when a factory is installed

    ~AppState() { quit(); }

    // The window, made when none exists yet and a factory is installed.
    SheetWindow* ensureWindow();
    WorkbookHandle lastBook() const;
    void quit();
};

// "chart sheet", "dialog sheet", ... as a description names the kind.
QString SheetKindName(workbook::SheetKind kind);

} // namespace tavrello::spreadsheet_detail
