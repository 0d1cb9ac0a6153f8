#include "platform/files/NativeName.h"

#include "platform/workbook/Utf8.h"

#include <cerrno>
#include <sys/stat.h>

namespace tavrello::files {

QString NameFromBytes(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        std::size_t length = 0;
        if (!workbook::ReadUtf8(text, std::size_t(i), cp, length)) {
            out.append(QChar(char16_t(0xDC00 | static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        if (cp >= 0x10000)
            out.append(QString::fromUcs4(&cp, 1));
        else
            out.append(QChar(char16_t(cp)));
        i += qsizetype(length);
    }
    return out;
}

QByteArray NameToBytes(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        if (unit >= 0xDC80 && unit <= 0xDCFF) {
            out.append(char(unit & 0xFF));
            continue;
        }
        qsizetype length = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate())
            length = 2;
        out.append(name.mid(i, length).toUtf8());
        i += length - 1;
    }
    return out;
}

QString ShownFileName(const QString& name)
{
    QString out = name;
    for (QChar& c : out)
        if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF)
            c = QChar::ReplacementCharacter;
    return out;
}

bool Exists(const QString& path)
{
    struct stat info;
    return stat(NameToBytes(path).constData(), &info) == 0;
}

bool MakeFolders(const QString& path)
{
    const QByteArray native = NameToBytes(path);
    struct stat info;
    if (native.isEmpty() || stat(native.constData(), &info) == 0)
        return !native.isEmpty() && S_ISDIR(info.st_mode);
    for (qsizetype slash = native.indexOf('/', 1); slash >= 0;
         slash = native.indexOf('/', slash + 1)) {
        const QByteArray part = native.left(slash);
        if (mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return (mkdir(native.constData(), 0777) == 0 || errno == EEXIST)
        && stat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace tavrello::files
