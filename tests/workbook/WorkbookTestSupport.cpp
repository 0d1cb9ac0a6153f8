#include "WorkbookTestSupport.h"

#include <QFile>
#include <QProcess>

#include <zip.h>

namespace wbtest {

QString Fixture(const QString& name) { return QStringLiteral(WORKBOOK_FIXTURES) + "/" + name; }

QMap<QString, Entry> ZipEntries(const QString& path)
{
    QMap<QString, Entry> out;
    int error = 0;
    zip_t* archive = zip_open(path.toUtf8().constData(), ZIP_RDONLY, &error);
    if (!archive)
        return out;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        Entry e;
        e.method = st.comp_method;
        for (int compressed = 0; compressed < 2; ++compressed) {
            zip_file_t* f
                = zip_fopen_index(archive, zip_uint64_t(i), compressed ? ZIP_FL_COMPRESSED : 0);
            if (!f)
                continue;
            QByteArray& target = compressed ? e.raw : e.data;
            char buffer[65536];
            zip_int64_t n;
            while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
                target.append(buffer, int(n));
            zip_fclose(f);
        }
        out.insert(QString::fromUtf8(st.name), e);
    }
    zip_discard(archive);
    return out;
}

int RunPython(const QString& script, const QStringList& arguments, QString& output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("/usr/bin/python3",
        QStringList { QStringLiteral(WORKBOOK_TEST_DIR) + "/" + script } + arguments);
    if (!process.waitForFinished(240000)) {
        output = "python did not finish: " + process.errorString();
        process.kill();
        return -1;
    }
    output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool WriteFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

} // namespace wbtest
