#include "platform/shell/Shell.h"

#include <QProcess>

namespace tavrello::shell {

namespace {

void openWithXdg(const QString& target)
{
    // The target is one argument of its own: no shell parses it.
    QProcess::startDetached(QStringLiteral("xdg-open"), { target });
}

Opener& opener()
{
    static Opener current = openWithXdg;
    return current;
}

} // namespace

void Open(const QString& pathOrAddress) { opener()(pathOrAddress); }

void SetOpener(Opener o) { opener() = o ? std::move(o) : Opener(openWithXdg); }

} // namespace tavrello::shell
