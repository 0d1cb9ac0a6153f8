#pragma once
// The commands of tavrello-cli. Each command is a function in a file of its own
// (TextCommand.cpp, TestKeyCommand.cpp, ...) that receives the arguments after its
// name and returns the exit status. To add one, write its file and add a row here.
#include <QStringList>

namespace tavrello::cli {

int RunTestKey(const QStringList& args);
int RunText(const QStringList& args);
int RunTranslate(const QStringList& args); // TranslateCommand.cpp

struct Command {
    const char* name;
    const char* usage; // the line shown by --help, after "tavrello-cli "
    const char* summary; // what it does, one or two lines
    int (*run)(const QStringList& args);
};

inline constexpr Command kCommands[] = {
    { "test-key", "test-key",
        "Tests the API key with the translation service and prints the result.\n"
        "Exit status 0 only when the key is working.",
        RunTestKey },
    { "text", "text [--to th|en] [--json] TEXT...",
        "Translates each TEXT (English to Thai unless --to en) and prints each\n"
        "translation on a line of its own, or one JSON array with --json.",
        RunText },
    { "translate", "translate [options] (--out DIR | --in-place) PATH...",
        "Translates the text cells of workbooks, and of the workbooks in folders.\n"
        "See tavrello-cli translate --help for the options.",
        RunTranslate },
};

} // namespace tavrello::cli
