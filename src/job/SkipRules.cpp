#include "job/SkipRules.h"

#include <QRegularExpression>

namespace tavrello::job {

namespace {

bool HasLetterOf(const QString& text, QChar::Script script)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (QChar::isLetter(c) && QChar::script(c) == script)
            return true;
    }
    return false;
}

} // namespace

bool NeedsNoTranslation(const QString& text, quint8 direction)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    if (!HasLetterOf(trimmed, direction == 0 ? QChar::Script_Latin : QChar::Script_Thai))
        return true;
    // One address and nothing else: never a text with a blank in it.
    if (trimmed.contains(QLatin1Char(' ')))
        return false;
    static const QRegularExpression url(QStringLiteral("^(?:(?:https?|ftp)://|www\\.)[^\\s]+$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression mail(
        QStringLiteral("^(?:mailto:)?[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"),
        QRegularExpression::CaseInsensitiveOption);
    return url.match(trimmed).hasMatch() || mail.match(trimmed).hasMatch();
}

} // namespace tavrello::job
