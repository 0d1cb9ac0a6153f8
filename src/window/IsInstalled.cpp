#include "window/IsInstalled.h"

#include "platform/dialogs/Dialogs.h"
#include "spreadsheet/SpreadsheetApp.h"
#include "window/EndProgram.h"

namespace tavrello {

namespace {

bool createInstance()
{
    // Let go at once; with no workbook open the instance has nothing to quit.
    const SpreadsheetApp instance;
    return !instance.IsNull();
}

std::function<bool()>& factory()
{
    static std::function<bool()> f;
    return f;
}

} // namespace

QString ExcelNotInstalledMessage()
{
    const QString sep = QStringLiteral("\r\n\r\n");
    return QStringLiteral("Error 842001. A normal instance of Excel could not be created.") + sep
        + QStringLiteral("1. Please make sure Excel is installed on this computer.") + sep
        + QStringLiteral("2. Please open Excel normally and make sure a blank spreadsheet opens "
                         "immediately without any interrupting window (such as an Excel file "
                         "recovery window).")
        + sep
        + QStringLiteral("3. Please make sure that when you double-click on a XLS or XLSX file "
                         "that Excel opens normally without any interrupting messages.")
        + sep
        + QStringLiteral("4. All versions of Excel are supported by this software except for "
                         "the rare Excel Starter and Student editions.");
}

bool CheckExcelInstalled()
{
    bool created = false;
    try {
        created = factory() ? factory()() : createInstance();
    } catch (const std::exception&) {
        created = false; // a failure to create counts like no instance
    }
    if (created)
        return true;
    MsgBox(ExcelNotInstalledMessage());
    EndProgram(1);
    return false;
}

void SetSpreadsheetInstanceFactory(std::function<bool()> f) { factory() = std::move(f); }

} // namespace tavrello
