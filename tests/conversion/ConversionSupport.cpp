#include "ConversionSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProgressBar>

#include <memory>

namespace convtest {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

using namespace tavrello;

namespace {

// /usr/bin/python3 tests/conversion/workbooks.py ARGS: its standard output, or a null
// QByteArray (with the error output in *error) when it failed.
QByteArray RunWorkbooksScript(const QStringList& args, QString* error)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        QStringList { qEnvironmentVariable("TAVRELLO_SOURCE_DIR")
            + QStringLiteral("/tests/conversion/workbooks.py") }
            + args);
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(python.readAllStandardError());
        return QByteArray();
    }
    QByteArray out = python.readAllStandardOutput();
    if (out.isNull())
        out = QByteArray("");
    return out;
}

} // namespace

bool MakeFixtures(const QString& folder)
{
    QString error;
    const bool ok = !RunWorkbooksScript({ QStringLiteral("make"), folder }, &error).isNull();
    if (!ok)
        qWarning("workbooks.py make failed: %s", qPrintable(error));
    return ok;
}

QJsonObject Dump(const QString& path)
{
    // One reader for the whole test program: starting Python and importing openpyxl
    // costs far more than reading a small workbook.
    static QProcess* reader = nullptr;
    if (!reader || reader->state() != QProcess::Running) {
        delete reader;
        reader = new QProcess;
        reader->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        reader->start(QStringLiteral("/usr/bin/python3"),
            { qEnvironmentVariable("TAVRELLO_SOURCE_DIR")
                    + QStringLiteral("/tests/conversion/workbooks.py"),
                QStringLiteral("serve") });
        if (!reader->waitForStarted(10000)) {
            qWarning("openpyxl reader could not be started");
            return {};
        }
    }
    reader->write(QFile::encodeName(path) + '\n');
    QByteArray line;
    while (!line.endsWith('\n')) {
        if (!reader->canReadLine() && !reader->waitForReadyRead(60000)) {
            qWarning("openpyxl reader gave no answer for %s", qPrintable(path));
            return {};
        }
        line += reader->readLine();
    }
    const QJsonObject answer = QJsonDocument::fromJson(line).object();
    if (answer.contains(QStringLiteral("error"))) {
        qWarning("openpyxl could not read %s: %s", qPrintable(path),
            qPrintable(answer.value(QStringLiteral("error")).toString()));
        return {};
    }
    return answer;
}

QString CompareWorkbooks(
    const QJsonObject& original, const QJsonObject& saved, const QMap<QString, QString>& changes)
{
    if (original.isEmpty() || saved.isEmpty())
        return QStringLiteral("a workbook could not be read");
    QStringList problems;
    const QJsonArray a = original[QStringLiteral("sheets")].toArray();
    const QJsonArray b = saved[QStringLiteral("sheets")].toArray();
    if (a.size() != b.size())
        return QStringLiteral("%1 sheets became %2").arg(a.size()).arg(b.size());
    QMap<QString, QString> unused = changes;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QJsonObject sa = a[i].toObject();
        const QJsonObject sb = b[i].toObject();
        const QString title = sa[QStringLiteral("title")].toString();
        if (title != sb[QStringLiteral("title")].toString()
            || sa[QStringLiteral("kind")] != sb[QStringLiteral("kind")])
            problems << QStringLiteral("sheet %1 changed its title or kind").arg(i);
        const QJsonObject ca = sa[QStringLiteral("cells")].toObject();
        const QJsonObject cb = sb[QStringLiteral("cells")].toObject();
        for (auto it = ca.begin(); it != ca.end(); ++it) {
            const QString where = title + QLatin1Char('!') + it.key();
            const QJsonArray before = it.value().toArray();
            const QJsonArray after = cb.value(it.key()).toArray();
            QJsonArray expected = before;
            if (changes.contains(where)) {
                unused.remove(where);
                expected = QJsonArray { QStringLiteral("s"), changes.value(where), before[2] };
            }
            if (after != expected)
                problems << QStringLiteral("%1: expected %2, found %3")
                                .arg(where,
                                    QString::fromUtf8(
                                        QJsonDocument(expected).toJson(QJsonDocument::Compact)),
                                    QString::fromUtf8(
                                        QJsonDocument(after).toJson(QJsonDocument::Compact)));
        }
        for (auto it = cb.begin(); it != cb.end(); ++it) {
            if (!ca.contains(it.key()))
                problems << QStringLiteral("%1!%2 appeared").arg(title, it.key());
        }
    }
    for (auto it = unused.begin(); it != unused.end(); ++it)
        problems << QStringLiteral("%1 was expected to change but holds nothing").arg(it.key());
    return problems.join(QLatin1Char('\n'));
}

QString CorpusFile(const QString& name)
{
    return qEnvironmentVariable("TAVRELLO_CORPUS_DIR") + QStringLiteral("/excel-made/") + name;
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

void AddProcess(const QString& root, int pid, const QString& comm, const QString& argv0,
    const QString& exe, long long uid, char state, const QString& argument)
{
    const QString dir = root + QLatin1Char('/') + QString::number(pid);
    QDir().mkpath(dir);
    const auto write = [&](const char* name, const QByteArray& data) {
        QFile f(dir + QLatin1Char('/') + QLatin1String(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    };
    write("status",
        "Name:\t" + comm.toUtf8() + "\nState:\t" + QByteArray(1, state) + " (sleeping)\nUid:\t"
            + QByteArray::number(uid) + '\t' + QByteArray::number(uid) + "\t0\t0\n");
    write("comm", comm.left(15).toUtf8() + '\n');
    write("cmdline", argv0.toUtf8() + '\0' + argument.toUtf8() + '\0');
    if (!exe.isEmpty())
        QFile::link(exe, dir + QStringLiteral("/exe"));
}

// ---- The range prompt's stand-in

std::deque<std::optional<QString>> RangePromptScript::answers;
QStringList RangePromptScript::prompts;
int RangePromptScript::windowsMade = 0;
bool RangePromptScript::lastVisible = false;

namespace {

class ScriptedSheetWindow final : public SheetWindow {
public:
    void ShowWorkbook(const WorkbookHandle& book) override { m_book = book; }
    void CellWritten(const WorkbookHandle&, int, int, int) override { }
    void SetVisible(bool visible) override
    {
        m_visible = visible;
        RangePromptScript::lastVisible = visible;
    }
    bool IsVisible() const override { return m_visible; }
    std::optional<RangeHandle> AskForRange(const QString& prompt) override
    {
        SetVisible(true);
        RangePromptScript::prompts << prompt;
        if (RangePromptScript::answers.empty())
            return std::nullopt;
        const std::optional<QString> answer = RangePromptScript::answers.front();
        RangePromptScript::answers.pop_front();
        if (!answer)
            return std::nullopt;
        WorksheetHandle sheet;
        try {
            sheet = m_book.ActiveSheet();
        } catch (...) {
            sheet = m_book.Worksheets().front();
        }
        return sheet.Range(*answer);
    }

private:
    WorkbookHandle m_book;
    bool m_visible = false;
};

std::unique_ptr<SheetWindow> MakeScriptedWindow()
{
    ++RangePromptScript::windowsMade;
    return std::make_unique<ScriptedSheetWindow>();
}

} // namespace

void RangePromptScript::install() { SetSheetWindowFactory(&MakeScriptedWindow); }

void RangePromptScript::reset()
{
    answers.clear();
    prompts.clear();
    windowsMade = 0;
    lastVisible = false;
}

// ---- The recorded window

void RunForm::SetProgressText(const QString& text)
{
    Form1::SetProgressText(text);
    statuses << text;
    if (text.startsWith(QLatin1String("Processing: ")))
        progressAtProcessing << ProgressBar1->value();
    if (onStatus)
        onStatus(text);
}

void RunForm::SetProgressBar1(int mVal)
{
    Form1::SetProgressBar1(mVal);
    progressValues << mVal;
}

} // namespace convtest
