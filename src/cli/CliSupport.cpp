#include "cli/CliSupport.h"

#include "platform/Failure.h"
#include "platform/settings/KeyStore.h"

#include <cstdio>

namespace tavrello::cli {

namespace {

void WriteLine(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    fflush(stream);
}

} // namespace

void PrintLine(const QString& text) { WriteLine(stdout, text); }
void PrintError(const QString& text) { WriteLine(stderr, text); }

int UsageError(const QString& text)
{
    PrintError(QStringLiteral("tavrello-cli: ") + text);
    PrintError(QStringLiteral("Try 'tavrello-cli --help'."));
    return kExitUsage;
}

QString ApiKeyForBatch()
{
    const QString fromEnvironment = qEnvironmentVariable("TAVRELLO_API_KEY").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString stored = keystore::LoadApiKey();
    if (!stored.isEmpty())
        return stored;
    throw Failure("No API key. Set the environment variable TAVRELLO_API_KEY, or enter your key "
                  "in the window program with \"Enter Your API Key\".");
}

std::optional<quint8> DirectionForTarget(const QString& target)
{
    if (target.compare(QLatin1String("th"), Qt::CaseInsensitive) == 0)
        return quint8(0);
    if (target.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0)
        return quint8(1);
    return std::nullopt;
}

MsgAnswer StderrDialogs::message(
    const QString& text, const QString& title, MsgButtons buttons, MsgIcon icon)
{
    const QString heading = title.isEmpty() ? ApplicationTitle() : title;
    QString line = NormalizeLineBreaks(text);
    if (icon == MsgIcon::Warning || !heading.isEmpty())
        line = (heading.isEmpty() ? QStringLiteral("tavrello-cli") : heading) + QStringLiteral(": ")
            + line;
    if (buttons == MsgButtons::YesNo) {
        const MsgAnswer answer = answerYes ? MsgAnswer::Yes : MsgAnswer::No;
        PrintError(line
            + (answerYes ? QStringLiteral(" [answered Yes]") : QStringLiteral(" [answered No]")));
        return answer;
    }
    PrintError(line);
    return MsgAnswer::Ok;
}

std::optional<QString> StderrDialogs::input(
    const QString& prompt, const QString&, const QString&, bool)
{
    PrintError(NormalizeLineBreaks(prompt) + QStringLiteral(" [no answer in batch mode]"));
    return std::nullopt;
}

QStringList StderrDialogs::openFiles(const QString&, const QString&, const QString&) { return {}; }

QString StderrDialogs::pickFolder(const QString&, const QString&) { return {}; }

} // namespace tavrello::cli
