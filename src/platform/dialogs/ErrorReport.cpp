#include "platform/dialogs/ErrorReport.h"

#include "platform/dialogs/Dialogs.h"

namespace tavrello {

QString ErrorReportText(const QString& description, const QString& location, int line)
{
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ")
        + QString::number(line) + QStringLiteral("\r\r")
        + QStringLiteral("Please email screenshot of this message to ")
        + QLatin1String(kSupportAddress);
}

std::function<void(const ErrorReportData&)>& ErrorReportListener()
{
    static std::function<void(const ErrorReportData&)> listener;
    return listener;
}

void ShowErrorReport(const QString& description, const QString& location, int line)
{
    if (ErrorReportListener())
        ErrorReportListener()(ErrorReportData { description, location, line });
    Dialogs::instance().message(ErrorReportText(description, location, line),
        QStringLiteral("Application Error"), MsgButtons::Ok, MsgIcon::Warning);
}

QString DescriptionOf(const std::exception& e) { return QString::fromUtf8(e.what()); }

} // namespace tavrello
