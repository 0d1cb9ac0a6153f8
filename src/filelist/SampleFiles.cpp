#include "filelist/SampleFiles.h"

#include "filelist/AddFolder.h"
#include "filelist/Main.h"
#include "platform/Failure.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/files/FileSystem.h"
#include "platform/settings/SettingsStore.h"
#include "platform/shell/Shell.h"

#include <QCoreApplication>

namespace tavrello {

namespace {

constexpr int kMaxTextLength = 32767;

enum class Direction { Scramble, Unscramble };

QByteArray shift(const QByteArray& bytes, const QString& key, Direction direction)
{
    if (bytes.size() > kMaxTextLength)
        throw Failure("Overflow: the list of sample files is longer than 32767 characters.");
    const QByteArray keyBytes = key.toUtf8();
    if (keyBytes.isEmpty())
        throw Failure("Invalid procedure call or argument: the scrambling key is empty.");
    QByteArray out(bytes.size(), '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        QCoreApplication::processEvents();
        const int t = static_cast<unsigned char>(bytes[i]);
        const int k = static_cast<unsigned char>(keyBytes[i % keyBytes.size()]);
        int c;
        if (direction == Direction::Scramble) {
            c = t + k;
            if (c > 255)
                c -= 255;
        } else {
            c = t - k;
            if (c < 1)
                c += 255;
        }
        out[i] = static_cast<char>(c);
    }
    return out;
}

} // namespace

QString ScrambleText(const QString& text, const QString& key)
{
    return QString::fromLatin1(shift(text.toUtf8(), key, Direction::Scramble));
}

QString UnscrambleText(const QString& text, const QString& key)
{
    // The scrambled text holds codes 1 to 255 only; anything else was not made here.
    for (const QChar c : text)
        if (c.unicode() > 255)
            throw Failure("The recorded list of sample files is damaged. Empty the setting "
                          "\"Snapshot\" and start the program again to record it anew.");
    return QString::fromUtf8(shift(text.toLatin1(), key, Direction::Unscramble));
}

QString SamplesFolder() { return files::ProgramFolder() + QStringLiteral("/Samples"); }

void StoreSampleSnapshot()
{
    const QString folder = SamplesFolder();
    QString text;
    for (const QString& name : ListFolderFiles(folder, QStringLiteral("*.*")))
        text += folder + QLatin1Char('/') + name + QLatin1Char('|');
    if (!text.isEmpty())
        text.chop(1);
    settings::SaveSetting(settings::Snapshot, ScrambleText(text, QLatin1String(kScrambleKey)));
}

void LoadSampleFiles(FileList& list)
{
    // An absent setting reads as "False", which names no existing file.
    const QString stored = settings::GetSetting(settings::Snapshot, QStringLiteral("False"));
    const QString plain = UnscrambleText(stored, QLatin1String(kScrambleKey));
    if (!plain.isEmpty()) {
        for (const QString& path : plain.split(QLatin1Char('|'))) {
            if (files::FileExistsByDate(path) && !IsFileListed(list, path))
                list.Add(path);
        }
    }
    const MsgAnswer answer = MsgBox(
        QStringLiteral("Would you like this software to open the folder where these sample files "
                       "are stored (so that you can view them before working with them)?"),
        MsgButtons::YesNo);
    if (answer == MsgAnswer::Yes)
        shell::Open(SamplesFolder() + QLatin1Char('/'));
}

} // namespace tavrello
