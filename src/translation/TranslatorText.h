#pragma once
// The texts of one exchange with the translation service: the request's keys and the
// reading of its answer. Plain functions without network, used by clsGoogleTranslator
// and tested on their own.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrello::translation {

// The path of every request, after the endpoint.
inline constexpr const char* kTranslatePath = "/language/translate/v2";

// The request headers, in the order they are sent.
inline constexpr const char* kRequestHeaders[][2] = {
    { "Accept-Language", "en-us" },
    { "User-Agent", "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)" },
    { "Accept", "*/*" },
};

// Longest request address sent with GET; longer requests go by POST with the keys
// form-encoded in the body.
inline constexpr int kMaxGetAddressLength = 2000;

// One query value percent-encoded as a URL query component: unreserved characters
// stay, a blank becomes "%20", a CR LF or a lone CR becomes a line feed first, and
// everything else (UTF-8 bytes included) goes as "%XX".
QByteArray EncodeQueryText(const QString& text);

// EncodeQueryText of the text that `utf8` holds, appended to `out`. `utf8` must be as
// QString would give it back (IsPlainUtf8).
void AppendQueryText(QByteArray& out, std::string_view utf8);

// True when `utf8` is valid UTF-8 that does not begin with a byte order mark, so that
// read as a QString and written back it stays byte for byte as it is.
bool IsPlainUtf8(std::string_view utf8);

// The length of a text held as (plain) UTF-8: in code points, and in UTF-16 units.
struct Utf8Length {
    qint64 codePoints = 0;
    qint64 utf16 = 0;
    static Utf8Length Of(std::string_view utf8);
};

// The keys of a request in their order: key, source, target, q, format=text.
QByteArray QueryString(
    const QString& key, const QString& source, const QString& target, const QString& text);

// Decodes every numeric character reference (decimal or hexadecimal, any code point)
// and the named references &amp; &lt; &gt; &quot; &apos; &nbsp;, in one pass: a
// decoded "&" does not start a new reference. Anything else stays as it is.
QString DecodeCharacterReferences(const QString& text);
// The same for a UTF-8 text (plain, as IsPlainUtf8 says).
std::string DecodeCharacterReferences(std::string text);

// A busy answer, to be retried after a pause: 429, any 5xx, or 403 whose reason is
// rateLimitExceeded or userRateLimitExceeded.
bool IsBusyAnswer(int status, const QByteArray& body);

// An answer after which no further request of the work at hand should go: the
// service is busy or out of quota (IsBusyAnswer, once the retries are spent), or it
// refuses the key or the project (401, 403, or 400 for a key that is not valid).
bool IsRefusal(int status, const QByteArray& body);

// Every data.translations[i].translatedText of a JSON answer, in order, as the
// service wrote them (character references not decoded); nothing when the body is
// not JSON, has no such list, or an item's translatedText is not a string. Reads
// the service's usual answer directly and anything else through QJsonDocument,
// with the same result either way.
std::optional<QStringList> TranslatedTextsOf(const QByteArray& body);
// The same texts as UTF-8 (as QString::toStdString would give them).
std::optional<std::vector<std::string>> TranslatedTextsUtf8Of(const QByteArray& body);
// The same, one after another in `bytes`, text i ending at ends[i]; false (and
// whatever was appended left in place) when there are none. Appends to both.
bool TranslatedTextsUtf8Of(
    const QByteArray& body, std::string& bytes, std::vector<std::size_t>& ends);

// data.translations[0].translatedText of a JSON answer, unescaped, or nothing.
std::optional<QString> TranslatedTextOf(const QByteArray& body);

// The description of an answer that holds no translation: the service's own message
// when it gave one (error.message), else the HTTP status and the first bytes. The
// API key `key` is taken out (RemoveKey) before anything is cut short.
QString NoTranslationDescription(int status, const QByteArray& body, const QString& key = {});

// `text` with every request address's query dropped and the API key replaced by
// "[API key]": the key whole, and any part of 8 or more of its first characters (an
// address cut short), as it is or percent-encoded.
QString RemoveKey(QString text, const QString& key);

// The most characters (UTF-16 units) a cell holds; a longer text is not sent.
inline constexpr qsizetype kMaxCellText = 32767;
// Why such a text was not sent.
QString TooLongDescription(qsizetype units);

// The sentence of the key test for a complete answer.
QString KeyTestSentence(int status, const QByteArray& body);

// A reason value made readable: the first character in upper case, then a blank
// before every character that equals its own upper case ("badRequest" ->
// "Bad Request").
QString ReadableReason(const QString& reason);

// The HTTP reason phrase of a status ("Forbidden"), empty when unknown.
QString StatusPhrase(int status);

} // namespace tavrello::translation
