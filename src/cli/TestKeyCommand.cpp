// tavrello-cli test-key: the key test of the window's "Test Your API Key".
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/Failure.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"

namespace tavrello::cli {

int RunTestKey(const QStringList& args)
{
    if (!args.isEmpty())
        return UsageError(QStringLiteral("test-key takes no arguments"));
    try {
        CurrentApiKey = ApiKeyForBatch();
        const auto translator = NewTranslator(kEnglishToThai);
        translator->SetTranslateSource(QStringLiteral("This is a test"));
        const QString sentence = translator->TestTranslate();
        PrintLine(sentence);
        return sentence == QLatin1String("The key is working.") ? kExitOk : kExitFailure;
    } catch (const Failure& failure) {
        PrintError(QString::fromUtf8(failure.description()));
        return kExitFailure;
    }
}

} // namespace tavrello::cli
