#include "filelist/Main.h"

namespace tavrello {

QString CollapseBackslashes(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('/') && out.endsWith(QLatin1Char('/')))
            continue;
        out.append(c);
    }
    return out;
}

bool IsFileListed(const FileList& list, const QString& path)
{
    const int count = list.Count();
    for (int i = 1; i <= count; ++i)
        if (list.TextAt(i) == path)
            return true;
    return false;
}

} // namespace tavrello
