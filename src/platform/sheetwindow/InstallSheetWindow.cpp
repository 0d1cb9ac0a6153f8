#include "platform/sheetwindow/InstallSheetWindow.h"

#include "platform/sheetwindow/WorkbookWindow.h"

namespace tavrello {

void InstallSheetWindow()
{
    SetSheetWindowFactory(
        []() -> std::unique_ptr<SheetWindow> { return std::make_unique<WorkbookWindow>(); });
}

} // namespace tavrello
