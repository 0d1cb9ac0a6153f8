#pragma once
// The error report: the warning box that a handler shows when one of its numbered
// steps fails, and the small helper that runs such steps.
//
//   ErrorSteps steps(QStringLiteral("in Lunaspar2021/08/31.Form1.PushButton2_Click "));
//   steps.run(100, [&] { ... });   // a failure is reported as "at line 100"
//   steps.run(102, [&] { ... });   // and the handler goes on with the next step
#include "platform/Failure.h"

#include <QString>
#include <exception>
#include <functional>
#include <utility>

namespace tavrello {

// Where users send the screenshot of an error report.
inline constexpr const char* kSupportAddress = "support@tavrello.app";

// The report's exact text: description, CR LF, location, "at line ", number, CR, CR,
// the request to send a screenshot.
QString ErrorReportText(const QString& description, const QString& location, int line);

// Shows the report through the dialogs interface: "Application Error", warning icon,
// OK only.
void ShowErrorReport(const QString& description, const QString& location, int line);

// What a report said, as data, for whoever needs more than its text (the batch
// program pins each on a cell or a file). Called just before the report is shown;
// empty when nobody listens.
struct ErrorReportData {
    QString description;
    QString location;
    int line = 0;
};
std::function<void(const ErrorReportData&)>& ErrorReportListener();

// The description carried by an exception caught from a step.
QString DescriptionOf(const std::exception& e);

// Thrown by a step that has already told the user about its failure (a transport
// failure shown through the translator's error event): the step fails, but no
// second report is shown.
class AlreadyReported : public Failure {
public:
    using Failure::Failure;
};

class ErrorSteps {
public:
    explicit ErrorSteps(QString location)
        : m_location(std::move(location))
    {
    }

    // Runs one step; on failure shows the report with this line and returns false.
    template <typename F> bool run(int line, F&& step)
    {
        try {
            std::forward<F>(step)();
            return true;
        } catch (const AlreadyReported& e) {
            m_lastFailure = DescriptionOf(e);
            return false;
        } catch (const std::exception& e) {
            m_lastFailure = DescriptionOf(e);
            ShowErrorReport(m_lastFailure, m_location, line);
            return false;
        }
    }

    const QString& location() const { return m_location; }
    // The description of the last step that failed; empty when none has.
    const QString& lastFailure() const { return m_lastFailure; }

private:
    QString m_location;
    QString m_lastFailure;
};

} // namespace tavrello
