#include "platform/files/NativeName.h"

#include <cerrno>
#include <sys/stat.h>

namespace tavrello::files {

namespace {

// The length of the UTF-8 sequence at bytes[i] and its code point, or 0 when none.
int Utf8At(const QByteArray& bytes, qsizetype i, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    int extra;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + extra >= bytes.size())
        return 0;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

} // namespace

QString NameFromBytes(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const int length = Utf8At(bytes, i, cp);
        if (length == 0) {
            out.append(QChar(char16_t(0xDC00 | static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        if (cp >= 0x10000)
            out.append(QString::fromUcs4(&cp, 1));
        else
            out.append(QChar(char16_t(cp)));
        i += length;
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
