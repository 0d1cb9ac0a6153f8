#include "CliProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

namespace tavrello::test {

QProcessEnvironment CliEnvironment(const QString& key)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (key.isNull())
        env.remove(QStringLiteral("TAVRELLO_API_KEY"));
    else
        env.insert(QStringLiteral("TAVRELLO_API_KEY"), key);
    return env;
}

CliRun RunCli(
    const QStringList& args, const QProcessEnvironment& env, const QString& folder, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(qEnvironmentVariable("TAVRELLO_CLI"), args);
    if (!p.waitForFinished(timeoutMs))
        qFatal("tavrello-cli %s did not finish", qPrintable(args.value(0)));
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

QStringList FileTree(const QString& folder)
{
    QStringList names;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

QByteArray FileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace tavrello::test
