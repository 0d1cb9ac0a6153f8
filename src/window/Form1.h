#pragma once
// Form1, the main window: every control of the program, its start-up and shutdown,
// the option controls mirrored into the settings store, the file list's commands,
// and the pointer rules.
//
// The controls are public members named as the design names them; the run and the
// API key commands (Form1_Run.cpp, Form1_KeyCommands.cpp) reach them directly. All
// handlers run on the window's thread; long work lets events run, so handlers may
// run inside one another. RunInProgress and the hourglass pointer (IsBusy) are the
// two guards against re-entry.
#include "spreadsheet/ConversionHost.h"

#include <QCursor>
#include <QWidget>

#include <functional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidgetItem;

namespace tavrello {

class FileListView;

class Form1 : public QWidget, public ConversionHost {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // --- Controls, top to bottom ---
    QPushButton* PushButton4 = nullptr; // "Help"
    QPushButton* PushButton6 = nullptr; // "Enter Your API Key"
    QPushButton* PushButton8 = nullptr; // "Test Your API Key"
    FileListView* ListView1 = nullptr; // the file list
    QPushButton* PushButton1 = nullptr; // "Add Excel Files"
    QPushButton* PushButton5 = nullptr; // "Add All Excel Files In Folder"
    QPushButton* PushButton7 = nullptr; // "Clear List"
    QPushButton* PushButton3 = nullptr; // "Load Sample/Example Files"
    QGroupBox* Frame1 = nullptr; // "Language Options"
    QComboBox* Combo1 = nullptr; // direction: 0 English to Thai, 1 Thai to English
    QGroupBox* Frame2 = nullptr; // "Apply Changes To"
    QRadioButton* Option4 = nullptr; // "Active sheet"
    QRadioButton* Option5 = nullptr; // "Block of specific cells"
    QRadioButton* Option3 = nullptr; // "Entire workbook"
    QGroupBox* Frame5 = nullptr; // "Save Option"
    QRadioButton* Option1 = nullptr; // "Save results to this folder:"
    QGroupBox* Frame3 = nullptr; // holds Text1 and PushButton9
    QLineEdit* Text1 = nullptr; // the output folder
    QPushButton* PushButton9 = nullptr; // "..."
    QRadioButton* Option2 = nullptr; // "Save results in folder of original file"
    QPushButton* PushButton2 = nullptr; // "Start Changing "
    QProgressBar* ProgressBar1 = nullptr;

    // A conversion run is under way; a second press of "Start Changing" does nothing.
    bool RunInProgress = false;

    // --- The window's mouse pointer ---
    enum class Pointer { Default, Hourglass, Custom };
    void SetMousePointer(Pointer pointer);
    Pointer MousePointer() const { return m_pointer; }
    // Busy while the pointer is the hourglass: removal from the list is refused.
    bool IsBusy() const { return m_pointer == Pointer::Hourglass; }
    // The custom pointer's image was loaded from HAND-M.CUR.
    bool HasCustomPointerImage() const { return m_hasCustomImage; }

    // --- ConversionHost ---
    int DirectionIndex() const override;
    void SetProgressBar1(int mVal) override;
    void SetProgressText(const QString& text) override;
    void ProcessEvents() override;
    QString ProgressText() const { return m_progressText; }

    // --- Start-up and shutdown ---
    // Steps 100 to 160; each failing step is reported and skipped. Returns false when
    // the program was ended (the spreadsheet check failed) and the window must not
    // show.
    bool Form_Load();
    void ApplySkin();
    void MaybeOpenHomePage();
    // Step 128's caption, icon and application title.
    void SetApplicationTitle();
    // The desktop folder followed by "/".
    static QString DefaultOutputFolder();
    // The application title for a product name: cut before the last blank while
    // longer than 40 characters.
    static QString ApplicationTitleFor(const QString& productName);

    // Tests fix the draw of MaybeOpenHomePage (1 to 100; 7 opens the home page) and
    // the pointer's vertical screen position read while carrying an entry. Empty
    // functions restore the real ones.
    static void SetHomePageDraw(std::function<int()> draw);
    static void SetCursorScreenY(std::function<int()> screenY);

    // --- Drag state of the file list ---
    bool DragActive = false;
    QTreeWidgetItem* DraggedItem = nullptr;
    QTreeWidgetItem* HoverItem = nullptr;

public slots:
    // Push buttons.
    void PushButton1_Click(); // Add Excel Files
    void PushButton2_Click(); // Start Changing (Form1_Run.cpp)
    void PushButton3_Click(); // Load Sample/Example Files
    void PushButton4_Click(); // Help (Form1_KeyCommands.cpp)
    void PushButton5_Click(); // Add All Excel Files In Folder
    void PushButton6_Click(); // Enter Your API Key (Form1_KeyCommands.cpp)
    void PushButton7_Click(); // Clear List
    void PushButton8_Click(); // Test Your API Key (Form1_KeyCommands.cpp)
    void PushButton9_Click(); // browse for the output folder

    // Option controls: each writes its keys of the settings store.
    void Combo1_Click();
    void Option1_Click();
    void Option2_Click();
    void Option3_Click();
    void Option4_Click();
    void Option5_Click();
    void Text1_Change();

    // The file list.
    void ListView1_MouseDown();
    void ListView1_ItemClick(QTreeWidgetItem* item);
    void ListView1_MouseMove(const QPoint& pos);
    void ListView1_MouseUp();
    void ListView1_DblClick();
    void ListView1_KeyDown(int key);
    void ListView1_OLEDragDrop(const QStringList& paths);

    // The files and folders named on the command line (tavrello FILE...), taken as a
    // drop on the list once start-up is done: files listed as given (made absolute),
    // folders searched with their subfolders.
    void AddCommandLineFiles(const QStringList& arguments);

protected:
    void closeEvent(QCloseEvent* e) override; // Form_Unload
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls();
    void applyPointer();
    void saveSetting(const char* key, const QString& value);
    void saveScopeOptions();
    void saveSaveOptions();
    void removeSelectedEntry();

    Pointer m_pointer = Pointer::Default;
    QCursor m_customCursor;
    bool m_hasCustomImage = false;
    QString m_progressText;
    bool m_storeWarningShown = false;
};

} // namespace tavrello
