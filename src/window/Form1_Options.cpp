// The option controls of the main window: each change is written to the settings
// store at once.
#include "window/Form1.h"

#include "filelist/AddFolder.h"
#include "platform/dialogs/ErrorReport.h"
#include "platform/settings/SettingsStore.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace tavrello {

void Form1::Combo1_Click()
{
    if (Combo1->currentIndex() >= 0)
        saveSetting(settings::Combo1, QString::number(Combo1->currentIndex()));
}

void Form1::saveScopeOptions()
{
    saveSetting(settings::Option3, settings::BoolText(Option3->isChecked()));
    saveSetting(settings::Option4, settings::BoolText(Option4->isChecked()));
    saveSetting(settings::Option5, settings::BoolText(Option5->isChecked()));
}

void Form1::saveSaveOptions()
{
    saveSetting(settings::Option1, settings::BoolText(Option1->isChecked()));
    saveSetting(settings::Option2, settings::BoolText(Option2->isChecked()));
    Frame3->setEnabled(Option1->isChecked());
}

void Form1::Option1_Click() { saveSaveOptions(); }
void Form1::Option2_Click() { saveSaveOptions(); }
void Form1::Option3_Click() { saveScopeOptions(); }
void Form1::Option4_Click() { saveScopeOptions(); }
void Form1::Option5_Click() { saveScopeOptions(); }

void Form1::Text1_Change() { saveSetting(settings::OutputFolder, Text1->text()); }

void Form1::PushButton9_Click()
{
    ErrorSteps steps(QStringLiteral("in Lunaspar2021/08/31.Form1.PushButton9_Click "));
    QString folder;
    steps.run(100, [&] {
        folder = PickFolder(
            QStringLiteral("Please select folder:"), settings::GetSetting(settings::LastFolderDot));
    });
    if (folder.isEmpty()) // 102
        return;
    steps.run(104, [&] { settings::SaveSetting(settings::LastFolderDot, folder); });
    steps.run(106, [&] {
        // Only the root folder comes back with its separator.
        Text1->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
    });
}

} // namespace tavrello
