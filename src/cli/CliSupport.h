#pragma once
// What the commands of tavrello-cli share: output, the API key, and the dialogs of a
// program without windows.
#include "platform/dialogs/Dialogs.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tavrello::cli {

inline constexpr const char* kVersion = "0.1.0";

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1; // the work failed (service, files, key refused)
inline constexpr int kExitUsage = 2; // the command line is wrong

// UTF-8 to standard output / standard error, a line break added.
void PrintLine(const QString& text);
void PrintError(const QString& text);
// "tavrello-cli: " + text on standard error; returns kExitUsage, with a hint to --help.
int UsageError(const QString& text);

// The key to use: TAVRELLO_API_KEY when set and not empty, else the stored key.
// Throws Failure when there is none.
QString ApiKeyForBatch();

// "th" -> English to Thai, "en" -> Thai to English (any letter case), else nothing.
std::optional<quint8> DirectionForTarget(const QString& target);

// Dialogs for the batch program: every message goes to standard error; questions
// get `answerYes` (No unless set), inputs and file dialogs are cancelled (there is
// nobody to ask).
class StderrDialogs : public Dialogs {
public:
    bool answerYes = false;

    MsgAnswer message(
        const QString& text, const QString& title, MsgButtons buttons, MsgIcon icon) override;
    std::optional<QString> input(
        const QString& prompt, const QString& title, const QString& initial, bool secret) override;
    QStringList openFiles(
        const QString& title, const QString& filter, const QString& initialFolder) override;
    QString pickFolder(const QString& title, const QString& initialFolder) override;
};

} // namespace tavrello::cli
