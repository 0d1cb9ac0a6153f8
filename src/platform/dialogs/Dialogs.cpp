#include "platform/dialogs/Dialogs.h"

namespace tavrello {

namespace {

class DefaultDialogs final : public Dialogs {
public:
    MsgAnswer message(const QString&, const QString&, MsgButtons buttons, MsgIcon) override
    {
        return buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;
    }
    std::optional<QString> input(const QString&, const QString&, const QString&, bool) override
    {
        return std::nullopt;
    }
    QStringList openFiles(const QString&, const QString&, const QString&) override { return {}; }
    QString pickFolder(const QString&, const QString&) override { return {}; }
};

DefaultDialogs g_defaultDialogs;
Dialogs* g_dialogs = &g_defaultDialogs;
QString g_applicationTitle;

} // namespace

Dialogs& Dialogs::instance() { return *g_dialogs; }

void Dialogs::install(Dialogs* dialogs) { g_dialogs = dialogs ? dialogs : &g_defaultDialogs; }

const QString& ApplicationTitle() { return g_applicationTitle; }

void SetApplicationTitleText(const QString& title) { g_applicationTitle = title; }

MsgAnswer MsgBox(const QString& text, MsgButtons buttons)
{
    return Dialogs::instance().message(text, QString(), buttons, MsgIcon::None);
}

QString NormalizeLineBreaks(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

} // namespace tavrello
