#include "ScriptedDialogs.h"

namespace tavrello::test {

QStringList ScriptedDialogs::messageTexts() const
{
    QStringList out;
    for (const auto& b : shown)
        if (b.kind == ShownBox::Message)
            out << b.text;
    return out;
}

MsgAnswer ScriptedDialogs::message(const QString& text, const QString& title, MsgButtons buttons,
                                   MsgIcon icon)
{
    shown.append({ShownBox::Message, text, title, buttons, icon, {}, false});
    if (onShow)
        onShow(shown.last());
    if (!m_messages.empty()) {
        const MsgAnswer a = m_messages.front();
        m_messages.pop_front();
        return a;
    }
    return buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
}

std::optional<QString> ScriptedDialogs::input(const QString& prompt, const QString& title,
                                              const QString& initial, bool secret)
{
    shown.append({ShownBox::Input, prompt, title, MsgButtons::Ok, MsgIcon::None, initial, secret});
    if (onShow)
        onShow(shown.last());
    if (m_inputs.empty())
        return std::nullopt;
    auto a = m_inputs.front();
    m_inputs.pop_front();
    return a;
}

QStringList ScriptedDialogs::openFiles(const QString& title, const QString& filter,
                                       const QString& initialFolder)
{
    shown.append({ShownBox::OpenFiles, filter, title, MsgButtons::Ok, MsgIcon::None, initialFolder,
                  false});
    if (onShow)
        onShow(shown.last());
    if (m_files.empty())
        return {};
    auto a = m_files.front();
    m_files.pop_front();
    return a;
}

QString ScriptedDialogs::pickFolder(const QString& title, const QString& initialFolder)
{
    shown.append({ShownBox::PickFolder, {}, title, MsgButtons::Ok, MsgIcon::None, initialFolder,
                  false});
    if (onShow)
        onShow(shown.last());
    if (m_folders.empty())
        return {};
    auto a = m_folders.front();
    m_folders.pop_front();
    return a;
}

} // namespace tavrello::test
