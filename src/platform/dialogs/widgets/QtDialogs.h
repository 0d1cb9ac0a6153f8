#pragma once
// The dialogs of the window program: Qt message boxes, input boxes and file dialogs,
// owned by the active window.
#include "platform/dialogs/Dialogs.h"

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
};

} // namespace tavrello
