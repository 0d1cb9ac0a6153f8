// The window program: Qt dialogs, the desktop shell, and Form1.
#include "platform/dialogs/widgets/QtDialogs.h"
#include "platform/sheetwindow/InstallSheetWindow.h"
#include "platform/shell/Shell.h"
#include "translation/clsGoogleTranslator.h"
#include "window/Form1.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QUrl>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tavrello"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tavrello"));

    tavrello::QtDialogs dialogs;
    tavrello::Dialogs::install(&dialogs);
    // The workbook window and its range prompt (the block-of-cells scope).
    tavrello::InstallSheetWindow();
    tavrello::shell::SetOpener([](const QString& target) {
        const QUrl url
            = target.contains(QLatin1String("://")) ? QUrl(target) : QUrl::fromLocalFile(target);
        QDesktopServices::openUrl(url);
    });

    // The translator's application-wide hourglass, from an answer's headers to its
    // first body chunk. One override at most, so a missed "off" cannot stack up.
    tavrello::SetWaitCursorHook([](bool on) {
        static bool shown = false;
        if (on && !shown)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (!on && shown)
            QApplication::restoreOverrideCursor();
        else
            return;
        shown = on;
    });

    tavrello::Form1 form;
    // Message and input boxes read like the window that asks.
    dialogs.SetFont(form.font());
    if (!form.Form_Load())
        return 1;
    // tavrello FILE... (the desktop entry's %F): listed once start-up is done.
    form.AddCommandLineFiles(app.arguments().mid(1));
    form.show();
    return app.exec();
}
