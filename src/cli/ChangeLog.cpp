#include "cli/ChangeLog.h"

#include "platform/Failure.h"

namespace tavrello::cli {

ChangeLog::ChangeLog(const QString& path)
    : m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Failure(QStringLiteral("the change log %1 cannot be written: %2")
                          .arg(path, m_file.errorString())
                          .toStdString());
    Flush("file,sheet,cell,old text,new text,source\r\n");
}

QByteArray ChangeLog::Field(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r')
        || text != text.trimmed())
        bytes = '"' + bytes.replace('"', "\"\"") + '"';
    return bytes;
}

void ChangeLog::Write(const QString& file, const std::vector<job::Change>& changes)
{
    QByteArray bytes;
    for (const job::Change& c : changes) {
        bytes += Field(file) + ',' + Field(QString::fromStdString(c.place.sheet)) + ','
            + Field(c.place.item) + ',' + Field(c.before) + ',' + Field(c.after) + ','
            + job::OriginName(c.origin) + "\r\n";
    }
    Flush(bytes);
}

void ChangeLog::Flush(const QByteArray& bytes)
{
    if (m_file.write(bytes) != bytes.size() || !m_file.flush())
        throw Failure(QStringLiteral("the change log %1 cannot be written: %2")
                          .arg(m_file.fileName(), m_file.errorString())
                          .toStdString());
}

} // namespace tavrello::cli
