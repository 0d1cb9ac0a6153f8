#pragma once
// The start-up check that the spreadsheet application can be started.
#include <QString>

#include <functional>

namespace tavrello {

// The five paragraphs shown when no instance can be created.
QString ExcelNotInstalledMessage();

// Creates an instance of the spreadsheet application and lets it go at once. When
// none can be created, shows ExcelNotInstalledMessage() and ends the program;
// returns false only when the end was replaced by a test.
bool CheckExcelInstalled();

// Tests replace the creation of the instance (true: an instance came back). An empty
// function restores the real one.
void SetSpreadsheetInstanceFactory(std::function<bool()> factory);

} // namespace tavrello
