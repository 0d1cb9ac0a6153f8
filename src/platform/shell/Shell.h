#pragma once
// The desktop shell: opening a file, folder or web address with the user's default
// program, without waiting for it.
//
// The opening itself is a replaceable hook. The window program installs one that
// uses the desktop services of the toolkit; tests install one that records what would
// have been opened, so no browser or file manager is ever started by a test.
#include <QString>

#include <functional>

namespace tavrello::shell {

// Opens a local path (file or folder) or an address (https://...) with the desktop's
// default action. The outcome is not reported.
void Open(const QString& pathOrAddress);

// What Open hands its target to. Passing an empty function restores the default,
// which starts xdg-open detached.
using Opener = std::function<void(const QString& pathOrAddress)>;
void SetOpener(Opener opener);

} // namespace tavrello::shell
