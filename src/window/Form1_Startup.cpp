// Start-up of the main window: Form_Load and its steps.
#include "window/Form1.h"

#include "filelist/SampleFiles.h"
#include "platform/Failure.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/ErrorReport.h"
#include "platform/files/FileSystem.h"
#include "platform/settings/KeyStore.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/Shell.h"
#include "translation/ModTranslatorSettings.h"
#include "window/FileListView.h"
#include "window/IsInstalled.h"
#include "window/OnlineCheck.h"
#include "window/PointerImages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QStandardPaths>

namespace tavrello {

namespace {

const char* const kFormLoadLocation = "in Lunaspar2021/08/31.Form1.Form_Load ";
const char* const kProductName = "Tavrello";
const char* const kHomePage = "https://tavrello.app/";
constexpr int kTitleLimit = 40;

std::function<int()>& homePageDraw()
{
    static std::function<int()> draw;
    return draw;
}

// The chance of 1 in 100 that start-up opens the home page.
int drawOneToHundred()
{
    if (homePageDraw())
        return homePageDraw()();
    return static_cast<int>(100 * QRandomGenerator::global()->generateDouble()) + 1;
}

} // namespace

void Form1::SetHomePageDraw(std::function<int()> draw) { homePageDraw() = std::move(draw); }

QString Form1::ApplicationTitleFor(const QString& productName)
{
    QString title = productName;
    while (title.size() > kTitleLimit) {
        const int blank = title.lastIndexOf(QLatin1Char(' '));
        if (blank < 0)
            break; // one long word: words are never split
        title.truncate(blank);
    }
    return title;
}

void Form1::SetApplicationTitle()
{
    SetApplicationTitleText(ApplicationTitleFor(QLatin1String(kProductName)));
}

QString Form1::DefaultOutputFolder()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !files::IsFolderPath(desktop))
        desktop = QDir::homePath();
    if (desktop.isEmpty())
        throw Failure("The desktop folder could not be found. Choose an output folder with the "
                      "\"...\" button.");
    if (!desktop.endsWith(QLatin1Char('/')))
        desktop += QLatin1Char('/');
    return desktop;
}

void Form1::ApplySkin()
{
    const QString skin = files::ProgramFolder() + QStringLiteral("/x/o.cjs");
    if (!files::FileExistsByDate(skin))
        return; // the white look stays
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    const auto paint = [&buttonFace](QWidget* w) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, buttonFace);
        w->setPalette(p);
    };
    paint(this);
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)
            || qobject_cast<QGroupBox*>(w) || qobject_cast<QLabel*>(w))
            paint(w);
    }
    QFile file(skin);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure("The skin file " + skin.toStdString()
            + " could not be read: " + file.errorString().toStdString());
    setStyleSheet(QString::fromUtf8(file.readAll()));
}

void Form1::MaybeOpenHomePage()
{
    if (drawOneToHundred() == 7)
        shell::Open(QLatin1String(kHomePage));
}

bool Form1::Form_Load()
{
    ErrorSteps steps { QLatin1String(kFormLoadLocation) };
    const QString programFolder = files::ProgramFolder();

    steps.run(100, [&] { ApplySkin(); });
    steps.run(102, [&] { CheckOnline(); });
    bool hasPointer = false;
    steps.run(104, [&] {
        hasPointer = files::FileExistsByDate(programFolder + QStringLiteral("/HAND-M.CUR"));
    });
    if (hasPointer) {
        steps.run(106, [&] {
            if (auto cursor = LoadPointerFile(programFolder + QStringLiteral("/HAND-M.CUR"))) {
                m_customCursor = *cursor;
                m_hasCustomImage = true;
                if (m_pointer == Pointer::Custom)
                    applyPointer();
            }
        });
    }
    steps.run(108, [&] {
        MaybeOpenHomePage();
        if (settings::GetSetting(settings::Snapshot, QString()).isEmpty())
            StoreSampleSnapshot();
    });
    steps.run(128, [&] {
        setWindowTitle(QLatin1String(kProductName));
        // The program carries its icon; the libraries alone (tests) take the theme's.
        const QString carried = QStringLiteral(":/tavrello/tavrello.svg");
        const QIcon icon = QFile::exists(carried) ? QIcon(carried)
                                                  : QIcon::fromTheme(QStringLiteral("tavrello"));
        setWindowIcon(icon);
        SetApplicationTitle();
    });
    steps.run(130, [&] { ListView1->setHeaderLabels({ QStringLiteral("Excel File(s)") }); });
    steps.run(132, [&] { ListView1->header()->resizeSection(0, qRound(7000 / 15.0)); });

    const auto restoreOption = [&](int line, QRadioButton* option, const char* key) {
        steps.run(
            line, [&] { option->setChecked(settings::ParseBool(key, settings::GetSetting(key))); });
    };
    restoreOption(134, Option3, settings::Option3);
    restoreOption(136, Option4, settings::Option4);
    restoreOption(138, Option5, settings::Option5);

    // The entries go in without a selection; the stored position chooses one.
    steps.run(140, [&] {
        const QSignalBlocker quiet(Combo1);
        Combo1->addItem(QStringLiteral("Convert English To Thai"));
        Combo1->setCurrentIndex(-1);
    });
    steps.run(142, [&] {
        const QSignalBlocker quiet(Combo1);
        Combo1->addItem(QStringLiteral("Convert Thai To English"));
        Combo1->setCurrentIndex(-1);
    });
    steps.run(144, [&] {
        const int position
            = settings::ParseInt(settings::Combo1, settings::GetSetting(settings::Combo1));
        if (position < -1 || position >= Combo1->count())
            throw Failure("Invalid property value: the setting \"Combo1\" holds "
                + std::to_string(position) + ", which is no entry of the direction list.");
        Combo1->setCurrentIndex(position);
    });
    steps.run(146, [&] { CurrentApiKey = keystore::LoadApiKey(); });
    steps.run(148, [&] {
        const QString fallback = DefaultOutputFolder();
        Text1->setText(settings::GetSetting(settings::OutputFolder, fallback));
    });
    restoreOption(150, Option1, settings::Option1);
    restoreOption(152, Option2, settings::Option2);
    steps.run(154, [&] { Frame3->setEnabled(Option1->isChecked()); });

    bool installed = true;
    steps.run(160, [&] { installed = CheckExcelInstalled(); });
    return installed;
}

} // namespace tavrello
