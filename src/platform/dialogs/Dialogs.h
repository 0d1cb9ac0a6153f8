#pragma once
// Every message box, input box, file dialog and folder dialog of the program goes
// through this interface. The window program installs Qt dialogs, the tests
// install scripted answers, the batch program installs one that prints.
//
// Texts are passed as the program words them: CR, CR LF and LF each stand for one
// line break; an implementation shows them so.
#include <QString>
#include <QStringList>
#include <optional>

namespace tavrello {

enum class MsgButtons { Ok, YesNo };
enum class MsgIcon { None, Warning };
enum class MsgAnswer { Ok, Yes, No };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A modal message box. An empty title means the application title.
    virtual MsgAnswer message(const QString& text, const QString& title, MsgButtons buttons,
                              MsgIcon icon) = 0;

    // A modal input box. Returns nullopt when the user cancels. `secret` asks for
    // the answer to be echoed only while it is being edited.
    virtual std::optional<QString> input(const QString& prompt, const QString& title,
                                         const QString& initial, bool secret) = 0;

    // The file-open dialog for several files. Empty on Cancel.
    virtual QStringList openFiles(const QString& title, const QString& filter,
                                  const QString& initialFolder) = 0;

    // The folder dialog (file-system folders only). Empty on Cancel.
    virtual QString pickFolder(const QString& title, const QString& initialFolder) = 0;

    // The installed implementation. Installing does not take ownership; passing
    // nullptr restores the default, which answers every box with its first button
    // and cancels every input.
    static Dialogs& instance();
    static void install(Dialogs* dialogs);
};

// The process-wide application title shown by every box that names no title.
const QString& ApplicationTitle();
void SetApplicationTitleText(const QString& title);

// A plain notice: no icon, the application title.
MsgAnswer MsgBox(const QString& text, MsgButtons buttons = MsgButtons::Ok);

// Text as the program words it, with each CR LF, CR or LF turned into one "\n".
QString NormalizeLineBreaks(const QString& text);

} // namespace tavrello
