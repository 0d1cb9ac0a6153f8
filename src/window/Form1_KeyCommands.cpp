// The API key commands: Help, Enter Your API Key, Test Your API Key.
#include "window/Form1.h"

#include "platform/Failure.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/dialogs/ErrorReport.h"
#include "platform/files/FileSystem.h"
#include "platform/settings/KeyStore.h"
#include "platform/shell/Shell.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"

#include <QPushButton>

#include <memory>
#include <optional>
#include <string>

namespace tavrello {

namespace {

const char* const kHelpLocation = "in Lunaspar2021/08/31.Form1.PushButton4_Click ";
const char* const kEnterKeyLocation = "in Lunaspar2021/08/31.Form1.PushButton6_Click ";
const char* const kTestKeyLocation = "in Lunaspar2021/08/31.Form1.PushButton8_Click ";

// The help page shipped beside the program, and the provider's console page of the
// translation API, where a key's project turns the API on.
const char* const kHelpPage
    = "/Translate Video/How To Obtain Your Own Google Translate API Key.html";
const char* const kConsoleSite
    = "https://console.cloud.google.com/apis/library/translate.googleapis.com";

// A made-up key in the form of the provider's keys (39 letters, digits, "-" and "_").
constexpr char kExampleKey[] = "AIzaSyExampleKey-0123456789_abcdefghijk";
static_assert(sizeof(kExampleKey) - 1 == 39);

const char* const kTestCaption = "Test Your API Key";
const char* const kTestingCaption = "Testing API Key... please wait.";

} // namespace

void Form1::PushButton4_Click()
{
    ErrorSteps steps { QLatin1String(kHelpLocation) };
    MsgAnswer answer = MsgAnswer::No;
    steps.run(100, [&] {
        answer
            = MsgBox(QStringLiteral("This software uses Google Translate to translate words. You "
                                    "must obtain your own Google Translate API Key to use this "
                                    "software.")
                    + QStringLiteral("\r\r")
                    + QStringLiteral("Would you like to see a video showing you how to get "
                                     "your own key?"),
                MsgButtons::YesNo);
    });
    if (answer == MsgAnswer::Yes) {
        // A page that is missing or cannot be opened is not reported.
        steps.run(102, [&] { shell::Open(files::ProgramFolder() + QLatin1String(kHelpPage)); });
    }

    answer = MsgAnswer::No;
    steps.run(104, [&] {
        answer = MsgBox(QStringLiteral("Would you like to visit the Google Translate API site?"),
            MsgButtons::YesNo);
    });
    if (answer == MsgAnswer::Yes)
        steps.run(106, [&] { shell::Open(QLatin1String(kConsoleSite)); });

    steps.run(108, [&] {
        MsgBox(QStringLiteral("If you are getting errors, make sure you Test Your API Key."));
    });
}

void Form1::PushButton6_Click()
{
    ErrorSteps steps { QLatin1String(kEnterKeyLocation) };
    QString answer;
    steps.run(100, [&] {
        // The key is a secret: the box echoes it only while it is being edited.
        const std::optional<QString> entered = Dialogs::instance().input(
            QStringLiteral("Enter your Google Translate API Key (For example: ")
                + QLatin1String(kExampleKey) + QStringLiteral("):"),
            QString(), keystore::LoadApiKey(), true);
        // Cancel answers the empty text; the answer is taken as typed.
        answer = entered.value_or(QString());
        CurrentApiKey = answer;
    });
    bool empty = true;
    steps.run(102, [&] { empty = answer.isEmpty(); });
    if (empty)
        return; // the stored key stays; the key in use is empty until the next entry
    steps.run(104, [&] { keystore::StoreApiKey(answer); });
}

void Form1::PushButton8_Click()
{
    ErrorSteps steps { QLatin1String(kTestKeyLocation) };
    bool noKey = false;
    steps.run(100, [&] { noKey = CurrentApiKey.isEmpty(); });
    if (noKey) {
        steps.run(120, [&] { MsgBox(QStringLiteral("You must enter your API Key first.")); });
        return;
    }

    // A run or a folder scan under way keeps its hourglass when the test is over:
    // the hourglass is what keeps entries from being removed meanwhile.
    const Pointer before = MousePointer();
    steps.run(102, [&] { SetMousePointer(Pointer::Hourglass); });
    steps.run(104, [&] { PushButton8->setEnabled(false); });
    steps.run(106, [&] { PushButton8->setText(QLatin1String(kTestingCaption)); });

    std::unique_ptr<clsGoogleTranslator> translator;
    steps.run(108, [&] { translator = NewTranslator(kEnglishToThai); });
    steps.run(110, [&] {
        if (!translator)
            throw Failure("No translator is at hand.");
        translator->SetTranslateSource(QStringLiteral("This is a test"));
    });
    QString sentence;
    const bool tested = steps.run(116, [&] {
        if (!translator)
            throw Failure("No translator is at hand.");
        sentence = translator->TestTranslate();
    });

    steps.run(112, [&] { PushButton8->setEnabled(true); });
    steps.run(114, [&] { PushButton8->setText(QLatin1String(kTestCaption)); });
    // A failed test was reported in place of the result.
    if (tested)
        steps.run(116, [&] { MsgBox(sentence); });
    steps.run(118, [&] {
        SetMousePointer(before == Pointer::Hourglass ? Pointer::Hourglass : Pointer::Default);
    });
}

} // namespace tavrello
