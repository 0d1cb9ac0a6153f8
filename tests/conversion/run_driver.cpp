// conversion_run_driver: the main window as the window program builds it, offscreen,
// with every box answered by its first button, running "Start Changing" over the files
// given. Used by tst_CloseDuringRun, which ends it in the middle of the run.
//
//   conversion_run_driver --key KEY (--out DIR | --over-originals)
//                         [--close-after N] FILE...
// Prints "cell N" on standard output after the N-th translated cell. With
// --close-after N the window is closed once N cells are done: the close arrives
// through the event loop, as a click on the window's close button would, while the
// run lets events through. Exit status 3 when the run ended without being closed.
#include "ConversionSupport.h"
#include "ScriptedDialogs.h"

#include "platform/shell/Shell.h"
#include "spreadsheet/ExcelConvert.h"
#include "translation/ModTranslatorSettings.h"
#include "window/FileListView.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString key;
    QString out;
    int closeAfter = -1;
    QStringList files;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--key"))
            key = args.takeFirst();
        else if (a == QLatin1String("--out"))
            out = args.takeFirst();
        else if (a == QLatin1String("--over-originals"))
            out.clear();
        else if (a == QLatin1String("--close-after"))
            closeAfter = args.takeFirst().toInt();
        else
            files << a;
    }

    tavrello::test::ScriptedDialogs dialogs;
    tavrello::shell::SetOpener([](const QString&) {});
    tavrello::Form1::SetHomePageDraw([] { return 1; });
    QTemporaryDir proc; // no spreadsheet program runs
    tavrello::SetProcessListRoot(proc.path());

    convtest::RunForm form;
    form.Form_Load();
    form.Option3->setChecked(true);
    (out.isEmpty() ? form.Option2 : form.Option1)->setChecked(true);
    form.Text1->setText(out);
    tavrello::CurrentApiKey = key;
    for (const QString& f : files)
        form.ListView1->Add(f);

    int cells = 0;
    form.onStatus = [&](const QString& text) {
        if (!text.contains(QLatin1String(" -> ")))
            return;
        std::printf("cell %d\n", ++cells);
        std::fflush(stdout);
        if (cells == closeAfter)
            QTimer::singleShot(0, &form, &QWidget::close);
    };
    form.show();
    QTimer::singleShot(0, &form, [&] {
        form.PushButton2->click(); // the whole run
        QCoreApplication::exit(3); // it came to its end without being closed
    });
    return app.exec();
}
