#include "window/OnlineCheck.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/process/CmdOutput.h"

#include <QRegularExpression>

namespace tavrello {

namespace {

QString& commandOverride()
{
    static QString c;
    return c;
}

} // namespace

QString OnlineHost()
{
    const QString host = qEnvironmentVariable("TAVRELLO_ONLINE_HOST");
    // Only a host name or an address goes onto the command line.
    static const QRegularExpression plainHost(QStringLiteral("^[A-Za-z0-9:][A-Za-z0-9.:-]*$"));
    if (!host.isEmpty() && plainHost.match(host).hasMatch())
        return host;
    return QLatin1String(kOnlineHost);
}

QString OnlineCheckCommandLine()
{
    if (!commandOverride().isEmpty())
        return commandOverride();
    return QStringLiteral("ping -c 1 -W 3 ") + OnlineHost();
}

void SetOnlineCheckCommandLine(const QString& commandLine) { commandOverride() = commandLine; }

void CheckOnline()
{
    const QString output = GetCommandOutput(OnlineCheckCommandLine(), true, false, true);
    if (output.contains(QLatin1String(kReplyMarker), Qt::CaseInsensitive))
        return;
    MsgBox(QLatin1String(kOfflineMessage));
}

} // namespace tavrello
