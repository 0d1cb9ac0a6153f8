// tavrello-cli text: translates the texts given on the command line, one request each.
#include "cli/CliSupport.h"
#include "cli/Commands.h"
#include "platform/Failure.h"
#include "translation/ModTranslatorSettings.h"
#include "translation/clsGoogleTranslator.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace tavrello::cli {

int RunText(const QStringList& args)
{
    quint8 direction = kEnglishToThai;
    bool json = false;
    QStringList texts;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsEnded || !a.startsWith(QLatin1String("--"))) {
            texts << a;
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--to") || a.startsWith(QLatin1String("--to="))) {
            QString target;
            if (a == QLatin1String("--to")) {
                if (i + 1 >= args.size())
                    return UsageError(QStringLiteral("--to needs th or en"));
                target = args[++i];
            } else {
                target = a.mid(5);
            }
            const std::optional<quint8> d = DirectionForTarget(target);
            if (!d)
                return UsageError(QStringLiteral(
                    "--to takes th (English to Thai) or en (Thai to English), not \"%1\"")
                                      .arg(target));
            direction = *d;
        } else {
            return UsageError(QStringLiteral("unknown option %1 for text").arg(a));
        }
    }
    if (texts.isEmpty())
        return UsageError(QStringLiteral("text needs at least one TEXT to translate"));

    try {
        CurrentApiKey = ApiKeyForBatch();
        const auto translator = NewTranslator(direction);
        QJsonArray translations;
        for (const QString& text : texts) {
            translator->SetTranslateSource(text);
            const QString translated = translator->StartTranslate();
            if (json)
                translations.append(translated);
            else
                PrintLine(translated);
        }
        if (json)
            PrintLine(
                QString::fromUtf8(QJsonDocument(translations).toJson(QJsonDocument::Compact)));
        return kExitOk;
    } catch (const Failure& failure) {
        PrintError(QString::fromUtf8(failure.description()));
        return kExitFailure;
    }
}

} // namespace tavrello::cli
