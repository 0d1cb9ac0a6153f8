#pragma once
// The dialogs of the window program: Qt message boxes, input boxes and file dialogs,
// owned by the active window. Message and input boxes take the font they are given
// (the main window's), so that they read like the window that asks.
#include "platform/dialogs/Dialogs.h"

#include <QFont>
#include <optional>

namespace tavrello {

class QtDialogs final : public Dialogs {
public:
    MsgAnswer message(
        const QString& text, const QString& title, MsgButtons buttons, MsgIcon icon) override;
    std::optional<QString> input(
        const QString& prompt, const QString& title, const QString& initial, bool secret) override;
    QStringList openFiles(
        const QString& title, const QString& filter, const QString& initialFolder) override;
    QString pickFolder(const QString& title, const QString& initialFolder) override;

    // The font of every message and input box from now on.
    void SetFont(const QFont& font) { m_font = font; }

private:
    std::optional<QFont> m_font;
};

} // namespace tavrello
