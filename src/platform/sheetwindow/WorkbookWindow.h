#pragma once
// The visible window of a spreadsheet instance: the workbook opened last, a tab a
// sheet (chart sheets as a tab with a short note), each worksheet a grid of its
// displayed texts. It also holds the range prompt: a bar above the tabs with the
// prompt, an address line and OK / Cancel.
//
// The prompt marks the window application-modal while it waits in a local event
// loop: the other windows keep painting but take no input. The address line
// follows the blocks marked with the mouse; a typed address ("A1:C5,E2:E9",
// "Sheet2!B2:D4") marks its blocks in the grid. OK takes the address line as it
// stands; an address that is wrong is said under it and the prompt stays.
//
// Made by the factory that InstallSheetWindow installs; owned by its instance.
#include "spreadsheet/SheetWindow.h"

#include <QWidget>
#include <optional>
#include <vector>

class QEventLoop;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tavrello {

class SheetModel;
class SheetView;

class WorkbookWindow : public QWidget, public SheetWindow {
    Q_OBJECT
public:
    explicit WorkbookWindow(QWidget* parent = nullptr);
    ~WorkbookWindow() override;

    // SheetWindow
    void ShowWorkbook(const WorkbookHandle& book) override;
    void CellWritten(const WorkbookHandle& book, int sheetIndex, int row, int column) override;
    void SetVisible(bool visible) override;
    bool IsVisible() const override;
    std::optional<RangeHandle> AskForRange(const QString& prompt) override;

    // For tests and the prompt: the grid of the tab at `tab` (made on first use),
    // nullptr for a chart sheet or a sheet that could not be read.
    SheetView* viewOfTab(int tab);
    QTabWidget* tabs() const { return m_tabs; }
    // A prompt waits for its answer (OK or Cancel not yet given).
    bool isPrompting() const { return m_loop != nullptr && !m_answered; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Tab {
        int sheetIndex = -1;
        bool worksheet = false;
        QWidget* page = nullptr;
        SheetView* view = nullptr;
        SheetModel* model = nullptr;
        bool tried = false; // the grid was made, or making it failed
    };

    void clearTabs();
    void onCurrentTabChanged(int tab);
    void onBlocksMarked(SheetView* view);
    void onAddressEdited(const QString& text);
    void onOk();
    void finishPrompt(int answer);
    void showPromptError(const QString& text);
    QString addressOf(const Tab& tab) const;
    int tabOfSheet(int sheetIndex) const;

    WorkbookHandle m_book;
    std::vector<Tab> m_sheetTabs;
    QTabWidget* m_tabs = nullptr;
    QWidget* m_promptBar = nullptr;
    QLabel* m_promptText = nullptr;
    QLineEdit* m_address = nullptr;
    QLabel* m_promptError = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QEventLoop* m_loop = nullptr;
    std::optional<RangeHandle> m_answer;
    bool m_syncing = false; // the address line or the grid is being set from the other
    bool m_closedDuringPrompt = false;
    bool m_answered = false; // OK or Cancel ended the prompt; its loop is returning
};

} // namespace tavrello
