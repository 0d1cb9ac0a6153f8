// The window program: Qt dialogs, the desktop shell, and Form1.
#include "platform/dialogs/widgets/QtDialogs.h"
#include "platform/sheetwindow/InstallSheetWindow.h"
#include "platform/shell/Shell.h"
#include "window/Form1.h"

#include <QApplication>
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

    tavrello::Form1 form;
    if (!form.Form_Load())
        return 1;
    form.show();
    return app.exec();
}
