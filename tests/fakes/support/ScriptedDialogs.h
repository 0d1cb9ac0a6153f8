#pragma once
// Dialogs for tests: every box shown is recorded, and answers come from a script
// queued beforehand (in the manner of a "set next answer"). A box with no answer
// queued gets its first button (OK or Yes); an input with none queued is cancelled.
#include "platform/dialogs/Dialogs.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

namespace tavrello::test {

struct ShownBox {
    enum Kind { Message, Input, OpenFiles, PickFolder } kind;
    QString text;  // message text or prompt, as passed (line breaks untouched)
    QString title; // as passed; empty means the application title
    MsgButtons buttons = MsgButtons::Ok;
    MsgIcon icon = MsgIcon::None;
    QString initial; // input's preset answer or the dialog's initial folder
    bool secret = false;
};

class ScriptedDialogs : public Dialogs {
public:
    ScriptedDialogs() { Dialogs::install(this); }
    ~ScriptedDialogs() override { Dialogs::install(nullptr); }

    void answerMessage(MsgAnswer a) { m_messages.push_back(a); }
    void answerInput(std::optional<QString> a) { m_inputs.push_back(std::move(a)); }
    void answerOpenFiles(QStringList files) { m_files.push_back(std::move(files)); }
    void answerPickFolder(QString folder) { m_folders.push_back(std::move(folder)); }
    // Called whenever a box is shown, before it is answered (to act "while it shows").
    std::function<void(const ShownBox&)> onShow;

    QList<ShownBox> shown;
    QStringList messageTexts() const;
    void clear() { shown.clear(); }

    MsgAnswer message(const QString& text, const QString& title, MsgButtons buttons,
                      MsgIcon icon) override;
    std::optional<QString> input(const QString& prompt, const QString& title,
                                 const QString& initial, bool secret) override;
    QStringList openFiles(const QString& title, const QString& filter,
                          const QString& initialFolder) override;
    QString pickFolder(const QString& title, const QString& initialFolder) override;

private:
    std::deque<MsgAnswer> m_messages;
    std::deque<std::optional<QString>> m_inputs;
    std::deque<QStringList> m_files;
    std::deque<QString> m_folders;
};

} // namespace tavrello::test
