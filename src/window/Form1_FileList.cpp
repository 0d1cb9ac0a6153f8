// The file list's commands: adding files and folders, removing, clearing, carrying
// entries to other places, the samples.
#include "window/Form1.h"

#include "filelist/AddFolder.h"
#include "filelist/Main.h"
#include "filelist/SampleFiles.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/ErrorReport.h"
#include "platform/files/FileSystem.h"
#include "platform/settings/SettingsStore.h"
#include "window/FileListView.h"
#include "window/PointerImages.h"

#include <QCursor>
#include <QFileInfo>
#include <QUrl>

namespace tavrello {

namespace {

std::function<int()>& cursorScreenY()
{
    static std::function<int()> f;
    return f;
}

int pointerScreenY() { return cursorScreenY() ? cursorScreenY()() : QCursor::pos().y(); }

// Above this screen row a carried entry scrolls the list up, below the next down.
constexpr int kScrollUpAtOrAbove = 304;
constexpr int kScrollDownAtOrBelow = 365;

const QCursor& dragPointer()
{
    static const QCursor pointer = [] {
        auto loaded = LoadPointerFile(files::ProgramFolder() + QStringLiteral("/drag.ico"));
        return loaded ? *loaded : QCursor(Qt::DragMoveCursor);
    }();
    return pointer;
}

} // namespace

void Form1::SetCursorScreenY(std::function<int()> screenY) { cursorScreenY() = std::move(screenY); }

// --- Removal -----------------------------------------------------------------------

void Form1::removeSelectedEntry()
{
    if (IsBusy() || ListView1->Count() == 0)
        return;
    QTreeWidgetItem* item = ListView1->SelectedItem();
    if (!item)
        return;
    if (item == DraggedItem)
        DraggedItem = nullptr;
    delete item;
}

void Form1::ListView1_DblClick() { removeSelectedEntry(); }

void Form1::ListView1_KeyDown(int key)
{
    if (key == Qt::Key_Delete)
        removeSelectedEntry();
}

void Form1::PushButton7_Click()
{
    ErrorSteps steps(QStringLiteral("in Lunaspar2021/08/31.Form1.PushButton7_Click "));
    steps.run(100, [&] {
        if (IsBusy())
            return;
        DraggedItem = nullptr;
        ListView1->clear();
    });
}

// --- Carrying entries ----------------------------------------------------------------

void Form1::ListView1_MouseDown() { DragActive = true; }

void Form1::ListView1_ItemClick(QTreeWidgetItem*)
{
    ListView1->viewport()->setCursor(dragPointer());
    DraggedItem = ListView1->SelectedItem();
}

void Form1::ListView1_MouseMove(const QPoint& pos)
{
    if (!IsBusy() && m_pointer != Pointer::Default)
        SetMousePointer(Pointer::Default);
    if (!DragActive)
        return;
    HoverItem = ListView1->itemAt(pos);
    // An entry removed since it was clicked receives nothing.
    if (DraggedItem && !ListView1->Holds(DraggedItem))
        DraggedItem = nullptr;
    if (DraggedItem && HoverItem && DraggedItem->text(0) != HoverItem->text(0)) {
        const QString carried = DraggedItem->text(0);
        DraggedItem->setText(0, HoverItem->text(0));
        HoverItem->setText(0, carried);
        ListView1->setCurrentItem(HoverItem);
        HoverItem->setSelected(true);
        DraggedItem = HoverItem;

        const int y = pointerScreenY();
        const int index = ListView1->indexOfTopLevelItem(HoverItem);
        if (y <= kScrollUpAtOrAbove) {
            if (index > 0)
                ListView1->scrollToItem(ListView1->topLevelItem(index - 1));
        } else if (y >= kScrollDownAtOrBelow) {
            if (index + 1 < ListView1->Count())
                ListView1->scrollToItem(ListView1->topLevelItem(index + 1));
        }
    }
    HoverItem = nullptr;
}

void Form1::ListView1_MouseUp()
{
    DragActive = false;
    // Back to the window's pointer, so the hourglass shows over the list too.
    ListView1->viewport()->unsetCursor();
}

// --- Adding ------------------------------------------------------------------------

void Form1::PushButton1_Click()
{
    ErrorSteps steps(QStringLiteral("in Lunaspar2021/08/31.Form1.PushButton1_Click "));
    QString fileName; // 104
    const QString title = QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"); // 108
    // .ods, .ots and .fods open through LibreOffice as the .xl* workbooks do.
    const QString filter = QStringLiteral("Excel Files (*.xl* *.ods *.ots *.fods)"); // 110
    bool tooMany = false;
    steps.run(112, [&] {
        const QStringList chosen = Dialogs::instance().openFiles(title, filter, QString());
        // The dialog's result text: one full path, or the folder and each name
        // separated by NUL characters, in a buffer of the platform's path size.
        if (chosen.size() == 1) {
            fileName = chosen.first();
        } else if (chosen.size() > 1) {
            fileName = QFileInfo(chosen.first()).absolutePath();
            for (const QString& path : chosen)
                fileName += QChar(0) + QFileInfo(path).fileName();
        }
        tooMany = fileName.toUtf8().size() >= files::kPathMax;
    });
    if (tooMany) {
        MsgBox(QStringLiteral("You've selected too many files to add.\r\rPlease try adding via the "
                              "\"Add All\" button."));
        return;
    }
    if (fileName.isEmpty()) // 114
        return;
    QStringList parts;
    steps.run(116, [&] { parts = fileName.split(QChar(0)); });
    if (parts.size() == 1) { // 118 to 122
        steps.run(120, [&] { ListView1->Add(parts.first()); });
        return;
    }
    for (int i = 1; i < parts.size(); ++i) { // 126 to 142
        QString path;
        steps.run(136, [&] { path = parts.first() + QLatin1Char('/') + parts[i]; });
        steps.run(138, [&] { path = CollapseBackslashes(path); });
        steps.run(140, [&] { ListView1->Add(path); });
    }
}

void Form1::PushButton5_Click()
{
    ErrorSteps steps(QStringLiteral("in Lunaspar2021/08/31.Form1.PushButton5_Click "));
    QString answer;
    steps.run(100, [&] {
        const QString stored = settings::GetSetting(settings::Extension);
        answer = Dialogs::instance()
                     .input(QStringLiteral("Enter file extension to load:\r\r(* for all files, txt "
                                           "for all txt files, doc for all doc files, etc.)"),
                         QString(), stored, false)
                     .value_or(QString());
        if (!answer.isEmpty())
            settings::SaveSetting(settings::Extension, answer);
    });
    if (answer.isEmpty()) // 102
        return;
    QString folder;
    steps.run(
        104, [&] { folder = PickFolder(QStringLiteral("Please select folder:"), QString()); });
    if (folder.isEmpty()) // 106
        return;
    steps.run(333, [&] { settings::SaveSetting(settings::LastFolder, folder); });
    steps.run(112, [&] { SetMousePointer(Pointer::Hourglass); });
    QStringList folders;
    steps.run(114, [&] {
        folders = { folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/') };
    });
    steps.run(116, [&] { GetSubDirectories2016(folders, true); });
    steps.run(118, [&] { AddFolderFiles(*ListView1, folders, QStringLiteral("*.") + answer); });
    steps.run(136, [&] { SetMousePointer(Pointer::Default); });
}

void Form1::ListView1_OLEDragDrop(const QStringList& paths)
{
    for (const QString& path : paths) {
        if (files::IsFolderPath(path)) {
            QStringList folders { path.endsWith(QLatin1Char('/')) ? path
                                                                  : path + QLatin1Char('/') };
            GetSubDirectories2016(folders, true);
            AddFolderFiles(*ListView1, folders, QStringLiteral("*.*"));
        } else {
            ListView1->Add(path);
        }
    }
}

void Form1::AddCommandLineFiles(const QStringList& arguments)
{
    QStringList paths;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        // A desktop may pass file:// addresses where it was asked for paths.
        const QUrl url(argument);
        paths << QFileInfo(url.isLocalFile() ? url.toLocalFile() : argument).absoluteFilePath();
    }
    ListView1_OLEDragDrop(paths);
}

void Form1::PushButton3_Click()
{
    ErrorSteps steps(QStringLiteral("in Lunaspar2021/08/31.Form1.PushButton3_Click "));
    steps.run(100, [&] { LoadSampleFiles(*ListView1); });
}

} // namespace tavrello
