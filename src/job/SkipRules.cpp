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

bool NextCodePoint(std::string_view text, std::size_t& at, char32_t& c)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    std::size_t length = 0;
    char32_t least = 0;
    if (first < 0x80) {
        c = first;
        ++at;
        return true;
    } else if (first >= 0xC2 && first < 0xE0) {
        length = 2;
        c = first & 0x1F;
        least = 0x80;
    } else if (first >= 0xE0 && first < 0xF0) {
        length = 3;
        c = first & 0x0F;
        least = 0x800;
    } else if (first >= 0xF0 && first < 0xF5) {
        length = 4;
        c = first & 0x07;
        least = 0x10000;
    } else {
        return false;
    }
    if (at + length > text.size())
        return false;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (byte(at + k) & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    at += length;
    return true;
}

bool NeedsNoTranslation(std::string_view text, quint8 direction)
{
    // Most texts are settled here without a conversion: those without a letter of the
    // source language, and those with a letter and a blank inside.
    const QChar::Script script = direction == 0 ? QChar::Script_Latin : QChar::Script_Thai;
    bool letter = false;
    std::size_t firstSolid = std::string_view::npos, lastSolid = 0; // bytes, not blank
    // ASCII alone, the most of texts, is judged byte by byte; a text with other
    // characters is read from the start as code points.
    // A letter and a blank between two solid characters settle it as soon as they are met,
    // whatever follows.
    std::size_t at = 0;
    bool blankAfterSolid = false;
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80)
            break;
        if (c == ' ') {
            blankAfterSolid = firstSolid != std::string_view::npos;
        } else if (c < '\t' || c > '\r') {
            if (firstSolid == std::string_view::npos)
                firstSolid = at;
            lastSolid = at;
            letter = letter
                || (script == QChar::Script_Latin && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'));
            if (letter && blankAfterSolid)
                return false;
        }
    }
    if (at < text.size()) {
        letter = false;
        firstSolid = std::string_view::npos;
        lastSolid = 0;
        at = 0;
    }
    while (at < text.size()) {
        const std::size_t start = at;
        char32_t c = 0;
        if (!NextCodePoint(text, at, c))
            return NeedsNoTranslation(
                QString::fromUtf8(text.data(), qsizetype(text.size())), direction);
        // ASCII without the tables: blanks, and Latin letters.
        const bool space = c < 0x80 ? c == ' ' || (c >= '\t' && c <= '\r') : QChar::isSpace(c);
        if (!space) {
            if (firstSolid == std::string_view::npos)
                firstSolid = start;
            lastSolid = start;
        }
        if (!letter) {
            letter = c < 0x80 ? script == QChar::Script_Latin
                    && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                              : QChar::isLetter(c) && QChar::script(c) == script;
        }
    }
    if (!letter)
        return true;
    const std::size_t blank = text.find(' ', firstSolid);
    if (blank != std::string_view::npos && blank < lastSolid)
        return false;
    return NeedsNoTranslation(QString::fromUtf8(text.data(), qsizetype(text.size())), direction);
}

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
