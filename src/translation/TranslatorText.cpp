#include "translation/TranslatorText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <array>
#include <cstdint>
#include <cstring>

namespace tavrello::translation {

QByteArray EncodeQueryText(const QString& text)
{
    if (!text.contains(QLatin1Char('\r')))
        return QUrl::toPercentEncoding(text);
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Everything but the unreserved characters is escaped, so no text can end the
    // value early ("&", "#") or change what another key says.
    return QUrl::toPercentEncoding(plain);
}

void AppendQueryText(QByteArray& out, std::string_view utf8)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The unreserved characters, which go as they are.
    static constexpr auto kUnreserved = [] {
        std::array<bool, 256> table {};
        for (int c = 0; c < 256; ++c)
            table[std::size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
                || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        return table;
    }();
    const qsizetype start = out.size();
    out.resize(start + 3 * qsizetype(utf8.size())); // the most it can take
    char* to = out.data() + start;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\r') {
            // CR LF and a lone CR go as a line feed.
            c = '\n';
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n')
                ++i;
        }
        if (kUnreserved[c]) {
            *to++ = char(c);
        } else {
            *to++ = '%';
            *to++ = kHex[c >> 4];
            *to++ = kHex[c & 0xF];
        }
    }
    out.truncate(to - out.constData());
}

QByteArray QueryString(
    const QString& key, const QString& source, const QString& target, const QString& text)
{
    return "key=" + EncodeQueryText(key) + "&source=" + EncodeQueryText(source)
        + "&target=" + EncodeQueryText(target) + "&q=" + EncodeQueryText(text) + "&format=text";
}

namespace {

// The code point of a numeric reference's digits, or -1 when it names none.
char32_t ParseCodePoint(QStringView digits, int base)
{
    if (digits.isEmpty())
        return char32_t(-1);
    char32_t value = 0;
    for (QChar c : digits) {
        int d;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d = c.unicode() - '0';
        else if (base == 16 && c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            d = c.unicode() - 'a' + 10;
        else if (base == 16 && c >= QLatin1Char('A') && c <= QLatin1Char('F'))
            d = c.unicode() - 'A' + 10;
        else
            return char32_t(-1);
        value = value * char32_t(base) + char32_t(d);
        if (value > 0x10FFFF) // leading zeros keep it small; anything past this names nothing
            return char32_t(-1);
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return char32_t(-1);
    return value;
}

bool IsDigitOf(QChar c, bool hex)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (hex && ((u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')));
}

struct NamedReference {
    const char* name;
    char16_t character;
};

constexpr NamedReference kNamedReferences[] = {
    { "amp", u'&' },
    { "lt", u'<' },
    { "gt", u'>' },
    { "quot", u'"' },
    { "apos", u'\'' },
    { "nbsp", u'\u00A0' },
};

// The usual success answer read without building a document: {"data": {"translations":
// [{"translatedText": "..."}, ...]}} and blanks between. Anything else (other keys,
// other values, escapes naming surrogates, text that is not UTF-8, a control
// character in a string, more after the end) is nothing here and left to QJsonDocument.
// Each text goes to `take` as its UTF-8 bytes, escapes resolved; `take` refuses (false)
// what it cannot read.
class PlainAnswerReader {
public:
    explicit PlainAnswerReader(const QByteArray& body)
        : m_at(body.constData())
        , m_end(body.constData() + body.size())
    {
    }

    template <typename Take> bool Read(Take&& take)
    {
        if (!Take_('{') || !Key("data") || !Take_('{') || !Key("translations") || !Take_('['))
            return false;
        if (!Take_(']')) {
            do {
                std::string_view text;
                if (!Take_('{') || !Key("translatedText") || !String(text) || !take(text)
                    || !Take_('}'))
                    return false;
            } while (Take_(','));
            if (!Take_(']'))
                return false;
        }
        if (!Take_('}') || !Take_('}'))
            return false;
        SkipBlanks();
        return m_at == m_end;
    }

private:
    void SkipBlanks()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }
    bool Take_(char c)
    {
        SkipBlanks();
        if (m_at == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    // "name" then ":".
    bool Key(const char* name)
    {
        std::string_view key;
        return String(key) && key == name && Take_(':');
    }
    // The bytes of a string, escapes resolved: a view of the body when it holds none,
    // else of a buffer of the reader's, valid until the next string.
    bool String(std::string_view& text)
    {
        if (!Take_('"'))
            return false;
        // As QJsonDocument reads it, a byte order mark that opens a string is no part of
        // it (one written as an escape is).
        if (std::string_view(m_at, std::size_t(m_end - m_at)).starts_with("\xEF\xBB\xBF"))
            m_at += 3;
        const char* run = m_at;
        bool escaped = false;
        for (;;) {
            // Eight bytes at a time while none of them is a quote, a backslash or a
            // control character.
            while (m_end - m_at >= 8) {
                std::uint64_t word;
                std::memcpy(&word, m_at, 8);
                constexpr std::uint64_t kOnes = ~std::uint64_t(0) / 255;
                constexpr std::uint64_t kHighs = kOnes * 0x80;
                const std::uint64_t quote = word ^ (kOnes * '"');
                const std::uint64_t backslash = word ^ (kOnes * '\\');
                const std::uint64_t special = ((quote - kOnes) & ~quote)
                    | ((backslash - kOnes) & ~backslash) | ((word - kOnes * 0x20) & ~word);
                if (special & kHighs)
                    break;
                m_at += 8;
            }
            if (m_at == m_end)
                return false;
            const unsigned char c = static_cast<unsigned char>(*m_at);
            if (c == '"')
                break;
            if (c < 0x20)
                return false;
            if (c != '\\') {
                ++m_at;
                continue;
            }
            if (!escaped) {
                m_buffer.clear();
                escaped = true;
            }
            m_buffer.append(run, std::size_t(m_at - run));
            if (m_end - m_at < 2)
                return false;
            const char e = m_at[1];
            m_at += 2;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                m_buffer += e;
                break;
            case 'b':
                m_buffer += '\b';
                break;
            case 'f':
                m_buffer += '\f';
                break;
            case 'n':
                m_buffer += '\n';
                break;
            case 'r':
                m_buffer += '\r';
                break;
            case 't':
                m_buffer += '\t';
                break;
            case 'u': {
                if (m_end - m_at < 4)
                    return false;
                char16_t u = 0;
                for (int k = 0; k < 4; ++k) {
                    const char h = m_at[k];
                    int d;
                    if (h >= '0' && h <= '9')
                        d = h - '0';
                    else if (h >= 'a' && h <= 'f')
                        d = h - 'a' + 10;
                    else if (h >= 'A' && h <= 'F')
                        d = h - 'A' + 10;
                    else
                        return false;
                    u = char16_t(u * 16 + d);
                }
                m_at += 4;
                if (u >= 0xD800 && u <= 0xDFFF)
                    return false;
                if (u < 0x80) {
                    m_buffer += char(u);
                } else if (u < 0x800) {
                    m_buffer += char(0xC0 | (u >> 6));
                    m_buffer += char(0x80 | (u & 0x3F));
                } else {
                    m_buffer += char(0xE0 | (u >> 12));
                    m_buffer += char(0x80 | ((u >> 6) & 0x3F));
                    m_buffer += char(0x80 | (u & 0x3F));
                }
                break;
            }
            default:
                return false;
            }
            run = m_at;
        }
        if (escaped) {
            m_buffer.append(run, std::size_t(m_at - run));
            text = m_buffer;
        } else {
            text = std::string_view(run, std::size_t(m_at - run));
        }
        ++m_at; // the closing quote
        return true;
    }

    const char* m_at;
    const char* m_end;
    std::string m_buffer;
};

// The bytes of a UTF-8 sequence starting with `lead`, 0 for a byte no sequence starts with.
int SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2)
        return 0;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    return lead < 0xF5 ? 4 : 0;
}

bool IsValidUtf8(std::string_view utf8)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p != end) {
        if (*p < 0x80) {
            ++p;
            // ASCII eight bytes at a time.
            while (end - p >= 8) {
                std::uint64_t word;
                std::memcpy(&word, p, 8);
                if (word & 0x8080808080808080)
                    break;
                p += 8;
            }
            continue;
        }
        const int length = SequenceLength(*p);
        if (length == 0 || end - p < length)
            return false;
        for (int k = 1; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] > 0x9F)
            || (p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] > 0x8F))
            return false;
        p += length;
    }
    return true;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

QJsonObject ObjectOf(const QByteArray& body, bool* ok)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    *ok = error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

// The first reason the service gives: errors[0].reason, else one of details[].
QString FirstReason(const QJsonObject& error)
{
    for (const QJsonValue& e : error.value(QLatin1String("errors")).toArray()) {
        const QString reason = e.toObject().value(QLatin1String("reason")).toString();
        if (!reason.isEmpty())
            return reason;
    }
    for (const QJsonValue& d : error.value(QLatin1String("details")).toArray()) {
        const QString reason = d.toObject().value(QLatin1String("reason")).toString();
        if (!reason.isEmpty())
            return reason;
    }
    return error.value(QLatin1String("reason")).toString();
}

QString StatusText(int status)
{
    const QString phrase = StatusPhrase(status);
    return phrase.isEmpty() ? QStringLiteral("HTTP %1").arg(status)
                            : QStringLiteral("HTTP %1 %2").arg(status).arg(phrase);
}

// The start of a body for a message: one line, at most 80 characters.
QString Excerpt(const QString& body)
{
    QString text = body.left(400).simplified();
    if (text.size() > 80)
        text = text.left(80) + QStringLiteral("...");
    return text;
}

} // namespace

QString DecodeCharacterReferences(const QString& text)
{
    // Most answers hold no reference at all: they stay as they are, uncopied.
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) != QLatin1Char('&')) {
            out.append(text.at(i));
            ++i;
            continue;
        }
        const QStringView rest = view.mid(i + 1);
        qsizetype consumed = 0; // characters after "&", ";" included, when decoded
        if (rest.startsWith(QLatin1Char('#'))) {
            const bool hex = rest.size() > 1
                && (rest.at(1) == QLatin1Char('x') || rest.at(1) == QLatin1Char('X'));
            const qsizetype first = hex ? 2 : 1;
            qsizetype end = first;
            while (end < rest.size() && IsDigitOf(rest.at(end), hex))
                ++end;
            if (end < rest.size() && rest.at(end) == QLatin1Char(';')) {
                const char32_t cp = ParseCodePoint(rest.mid(first, end - first), hex ? 16 : 10);
                if (cp != char32_t(-1)) {
                    out.append(QString::fromUcs4(&cp, 1));
                    consumed = end + 1;
                }
            }
        } else {
            for (const NamedReference& named : kNamedReferences) {
                const QLatin1String name(named.name);
                if (rest.startsWith(name) && rest.size() > name.size()
                    && rest.at(name.size()) == QLatin1Char(';')) {
                    out.append(QChar(named.character));
                    consumed = name.size() + 1;
                    break;
                }
            }
        }
        if (consumed > 0) {
            i += 1 + consumed;
        } else {
            out.append(text.at(i));
            ++i;
        }
    }
    return out;
}

namespace {

std::optional<QStringList> TranslatedTextsOfDocument(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue list = document.object()
                                .value(QLatin1String("data"))
                                .toObject()
                                .value(QLatin1String("translations"));
    if (!list.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& item : list.toArray()) {
        const QJsonValue text = item.toObject().value(QLatin1String("translatedText"));
        if (!text.isString())
            return std::nullopt;
        texts << text.toString();
    }
    return texts;
}

} // namespace

std::string DecodeCharacterReferences(std::string text)
{
    if (text.find('&') == std::string::npos)
        return text;
    return DecodeCharacterReferences(QString::fromStdString(text)).toStdString();
}

bool IsPlainUtf8(std::string_view utf8)
{
    return IsValidUtf8(utf8) && !utf8.starts_with(kByteOrderMark);
}

Utf8Length Utf8Length::Of(std::string_view utf8)
{
    Utf8Length length;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80)
            ++length.codePoints;
        if (byte >= 0xF0)
            ++length.utf16; // a surrogate pair: one more unit
    }
    length.utf16 += length.codePoints;
    return length;
}

std::optional<QStringList> TranslatedTextsOf(const QByteArray& body)
{
    QStringList texts;
    const bool plain = PlainAnswerReader(body).Read([&texts](std::string_view utf8) {
        QStringDecoder decoder(QStringDecoder::Utf8,
            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        texts << decoder.decode(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
        return !decoder.hasError();
    });
    if (plain)
        return texts;
    return TranslatedTextsOfDocument(body);
}

bool TranslatedTextsUtf8Of(
    const QByteArray& body, std::string& bytes, std::vector<std::size_t>& ends)
{
    const std::size_t bytesBefore = bytes.size();
    const std::size_t endsBefore = ends.size();
    const bool plain = PlainAnswerReader(body).Read([&](std::string_view utf8) {
        if (!IsValidUtf8(utf8))
            return false;
        bytes.append(utf8);
        ends.push_back(bytes.size());
        return true;
    });
    if (plain)
        return true;
    bytes.resize(bytesBefore);
    ends.resize(endsBefore);
    std::optional<QStringList> read = TranslatedTextsOfDocument(body);
    if (!read)
        return false;
    for (const QString& text : *read) {
        bytes.append(text.toStdString());
        ends.push_back(bytes.size());
    }
    return true;
}

std::optional<std::vector<std::string>> TranslatedTextsUtf8Of(const QByteArray& body)
{
    std::string bytes;
    std::vector<std::size_t> ends;
    if (!TranslatedTextsUtf8Of(body, bytes, ends))
        return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(ends.size());
    std::size_t start = 0;
    for (const std::size_t end : ends) {
        texts.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return texts;
}

std::optional<QString> TranslatedTextOf(const QByteArray& body)
{
    bool ok = false;
    const QJsonObject root = ObjectOf(body, &ok);
    if (!ok)
        return std::nullopt;
    const QJsonValue text = root.value(QLatin1String("data"))
                                .toObject()
                                .value(QLatin1String("translations"))
                                .toArray()
                                .at(0)
                                .toObject()
                                .value(QLatin1String("translatedText"));
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

QString NoTranslationDescription(int status, const QByteArray& body, const QString& key)
{
    bool ok = false;
    const QJsonObject root = ObjectOf(body, &ok);
    const QString message
        = root.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    if (ok && !message.isEmpty()) {
        return QStringLiteral("The translation service refused the request (%1): %2")
            .arg(StatusText(status), RemoveKey(message, key));
    }
    if (body.trimmed().isEmpty())
        return QStringLiteral("The translation service sent no translation (%1, empty answer).")
            .arg(StatusText(status));
    // The key goes before the excerpt is cut: cut first, a piece of it would stay.
    return QStringLiteral("The translation service sent no translation (%1). Its answer began: %2")
        .arg(StatusText(status), Excerpt(RemoveKey(QString::fromUtf8(body.left(4000)), key)));
}

QString RemoveKey(QString text, const QString& key)
{
    // Messages may quote the whole request address: drop every query.
    static const QRegularExpression query(QStringLiteral("(https?://[^\\s?#\"']*)\\?[^\\s\"']*"));
    text.replace(query, QStringLiteral("\\1"));
    if (key.isEmpty())
        return text;
    const QString hidden = QStringLiteral("[API key]");
    constexpr qsizetype kShortestPiece = 8;
    for (const QString& form : { key, QString::fromLatin1(EncodeQueryText(key)) }) {
        text.replace(form, hidden);
        if (form.size() < kShortestPiece)
            continue;
        // What is left of the key cut short: its first 8 or more characters.
        const QStringView start = QStringView(form).left(kShortestPiece);
        qsizetype at = 0;
        while ((at = text.indexOf(start, at)) >= 0) {
            qsizetype length = kShortestPiece;
            while (length < form.size() && at + length < text.size()
                && text.at(at + length) == form.at(length))
                ++length;
            text.replace(at, length, hidden);
            at += hidden.size();
        }
    }
    return text;
}

QString TooLongDescription(qsizetype units)
{
    return QStringLiteral("The text is %1 characters long, more than the %2 a cell can hold, so "
                          "it was not sent for translation. The cell keeps its text.")
        .arg(units)
        .arg(kMaxCellText);
}

QString ReadableReason(const QString& reason)
{
    if (reason.isEmpty())
        return {};
    QString out = reason.left(1).toUpper();
    for (qsizetype i = 1; i < reason.size(); ++i) {
        const QChar c = reason.at(i);
        if (c == c.toUpper())
            out.append(QLatin1Char(' '));
        out.append(c);
    }
    return out;
}

QString KeyTestSentence(int status, const QByteArray& body)
{
    bool ok = false;
    const QJsonObject root = ObjectOf(body, &ok);
    if (ok
        && root.value(QLatin1String("data"))
               .toObject()
               .value(QLatin1String("translations"))
               .isArray())
        return QStringLiteral("The key is working.");
    if (ok && root.contains(QLatin1String("error"))) {
        const QString reason = FirstReason(root.value(QLatin1String("error")).toObject());
        if (reason.isEmpty())
            return QStringLiteral("The key is not working.");
        return QStringLiteral("The key is not working. Reason: ") + ReadableReason(reason);
    }
    return QStringLiteral("The key is not working. Reason: ") + StatusText(status);
}

QString StatusPhrase(int status)
{
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 201:
        return QStringLiteral("Created");
    case 204:
        return QStringLiteral("No Content");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 304:
        return QStringLiteral("Not Modified");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 407:
        return QStringLiteral("Proxy Authentication Required");
    case 408:
        return QStringLiteral("Request Timeout");
    case 411:
        return QStringLiteral("Length Required");
    case 413:
        return QStringLiteral("Payload Too Large");
    case 414:
        return QStringLiteral("URI Too Long");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return {};
    }
}

bool IsBusyAnswer(int status, const QByteArray& body)
{
    if (status == 429 || (status >= 500 && status <= 599))
        return true;
    if (status != 403)
        return false;
    const QJsonObject error
        = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject();
    for (const QJsonValue& e : error.value(QLatin1String("errors")).toArray()) {
        const QString reason = e.toObject().value(QLatin1String("reason")).toString();
        if (reason == QLatin1String("rateLimitExceeded")
            || reason == QLatin1String("userRateLimitExceeded"))
            return true;
    }
    return false;
}

bool IsRefusal(int status, const QByteArray& body)
{
    if (status == 401 || status == 403 || IsBusyAnswer(status, body))
        return true;
    if (status != 400)
        return false;
    // A key that is not valid comes as a bad request; the error details name it.
    const QJsonObject error
        = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject();
    for (const QJsonValue& d : error.value(QLatin1String("details")).toArray()) {
        if (d.toObject().value(QLatin1String("reason")).toString()
            == QLatin1String("API_KEY_INVALID"))
            return true;
    }
    for (const QJsonValue& e : error.value(QLatin1String("errors")).toArray()) {
        if (e.toObject().value(QLatin1String("reason")).toString() == QLatin1String("keyInvalid"))
            return true;
    }
    return false;
}

} // namespace tavrello::translation
