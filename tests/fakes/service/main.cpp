// tavrello-fake-translate: a stand-in for the translation service (API v2) that tests,
// benchmarks and the demo run on 127.0.0.1, so that the program's real HTTP path is
// exercised without reaching the internet.
//
// Command line
//   tavrello-fake-translate [--port N] [--port-file PATH] [--keep-running] [--verbose]
//   --port N         port to listen on, 0 (the default) for a free one
//   --port-file P    also write the port to file P once listening
//   --keep-running   do not end when standard input closes (the demo)
//   --verbose        log every request to standard error
// The first line on standard output is "listening 127.0.0.1 PORT".
//
// What it speaks
//   GET /language/translate/v2?key=..&source=..&target=..&q=..[&q=..][&format=text]
//   POST with the same keys form-encoded in the body (X-HTTP-Method-Override: GET is
//   accepted), or with a JSON body {"q": "..." or [...], "source", "target", "format"}.
//   The key may also come in the X-Goog-Api-Key header. "+" in a form value is a blank.
//   Success: {"data": {"translations": [{"translatedText": "..."}]}} printed as the
//   service prints it (two-space indent, ": ", raw UTF-8, the characters < > & = '
//   written as \u003c \u003e \u0026 \u003d \u0027), Content-Type
//   "application/json; charset=UTF-8", Content-Length. Without format=text (html
//   mode) the translation has ' " & < > written as &#39; &quot; &amp; &lt; &gt;; a
//   text with tags is markup: the text between the tags is translated piece by
//   piece and the tags are kept where they were.
//   Without source, "detectedSourceLanguage" is added (Thai letters -> th, else en).
//   Errors carry the service's own bodies:
//     no key                    403 "The request is missing a valid API key." forbidden
//     key beginning with "bad"  400 "API key not valid. Please pass a valid API key."
//                               badRequest, INVALID_ARGUMENT, details[0] ErrorInfo
//                               API_KEY_INVALID
//     more than 128 q           400 "Too many text segments"
//     no q key / no target      400 "Required Text" / "Invalid Value"
//     another path              404 (HTML page, like the service's front end)
//   Keep-alive: connections stay open for further requests unless the client asks
//   for "Connection: close".
//
// Translations: the dictionary below in both directions (exact text); any other text
// T comes back as "[" + target + "] " + T, T exactly as decoded; "" stays "".
//
// Faults. A key "fault-NAME" applies fault NAME to every request carrying it; the control
// command "fault" applies it per key or to every request. NAME is one of
//   delay:MS 429 500 503 403-rate html[:STATUS] not-json[:STATUS] empty[:STATUS]
//   short reset hang redirect large[:BYTES] chunked close trickle:MS
// (see tests/fakes/support/FakeService.h for what each does).
//
// Control: one command a line on standard input, one reply line on standard output,
// "ok[ DATA]" or "error MESSAGE". B64 is base64 of UTF-8.
//   fault NAME [times=N] [key=B64]        add a rule (times -1: every request)
//   answer STATUS TYPE_B64 BODY_B64 [times=N] [key=B64]   a canned answer
//   clear-faults                          drop every rule
//   requests                              ok + a JSON array of the recorded requests
//   connections                           ok + TCP connections accepted
//   reset                                 forget rules, requests and connections
//   translate TEXT_B64 SOURCE TARGET      ok + B64 of the translation it would give
// End of standard input ends the program (unless --keep-running).
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

namespace {

// ---------------------------------------------------------------------------------
// Translations

struct Entry {
    const char* english;
    const char* thai;
};

constexpr Entry kDictionary[] = {
    { "Hello", "สวัสดี" },
    { "Hello world", "สวัสดีชาวโลก" },
    { "This is a test", "นี่คือการทดสอบ" },
    { "Thank you", "ขอบคุณ" },
    { "Yes", "ใช่" },
    { "No", "ไม่" },
    { "Name", "ชื่อ" },
    { "Date", "วันที่" },
    { "Total", "รวม" },
    { "Price", "ราคา" },
    { "Quantity", "จำนวน" },
    { "Amount", "จำนวนเงิน" },
    { "Customer", "ลูกค้า" },
    { "Product", "สินค้า" },
    { "Description", "คำอธิบาย" },
    { "Sales", "ยอดขาย" },
    { "Report", "รายงาน" },
    { "Summary", "สรุป" },
    { "Notes", "หมายเหตุ" },
    { "Status", "สถานะ" },
    { "Category", "หมวดหมู่" },
    { "Invoice", "ใบแจ้งหนี้" },
    { "Employee", "พนักงาน" },
    { "Department", "แผนก" },
    { "Address", "ที่อยู่" },
    { "Phone", "โทรศัพท์" },
    { "Email", "อีเมล" },
    { "Month", "เดือน" },
    { "Year", "ปี" },
    { "Budget", "งบประมาณ" },
    { "Monthly sales report", "รายงานยอดขายรายเดือน" },
    { "Unit price", "ราคาต่อหน่วย" },
};

bool HasThai(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x0E00 && c.unicode() <= 0x0E7F)
            return true;
    }
    return false;
}

QString Translate(const QString& text, const QString& source, const QString& target)
{
    if (text.isEmpty())
        return text;
    // The dictionary both ways, decoded once: benchmarks send hundreds of thousands of texts.
    static const auto [toThai, toEnglish] = [] {
        QHash<QString, QString> th, en;
        for (const Entry& e : kDictionary) {
            th.insert(QString::fromUtf8(e.english), QString::fromUtf8(e.thai));
            en.insert(QString::fromUtf8(e.thai), QString::fromUtf8(e.english));
        }
        return std::pair { th, en };
    }();
    if (source == QLatin1String("en") && target == QLatin1String("th")) {
        if (const auto it = toThai.constFind(text); it != toThai.cend())
            return *it;
    }
    if (source == QLatin1String("th") && target == QLatin1String("en")) {
        if (const auto it = toEnglish.constFind(text); it != toEnglish.cend())
            return *it;
    }
    return QLatin1Char('[') + target + QLatin1String("] ") + text;
}

QString HtmlUnescape(QString text)
{
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return text;
}

QString HtmlEscape(const QString& text)
{
    QString out;
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\'':
            out += QLatin1String("&#39;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The dictionary in UTF-8, English to Thai or back, as Translate looks it up.
class Utf8Dictionary {
public:
    explicit Utf8Dictionary(bool toThai)
    {
        for (const Entry& e : kDictionary) {
            const std::string_view from = toThai ? e.english : e.thai;
            m_entries[from] = toThai ? e.thai : e.english;
            m_lengths |= from.size() < 64 ? std::uint64_t(1) << from.size() : 0;
        }
    }
    const std::string_view* find(std::string_view text) const
    {
        // Most texts are told apart by their length alone.
        if (text.size() >= 64 || !(m_lengths >> text.size() & 1))
            return nullptr;
        const auto it = m_entries.find(text);
        return it == m_entries.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<std::string_view, std::string_view> m_entries;
    std::uint64_t m_lengths = 0; // a bit for each length of an entry shorter than 64 bytes
};

// ---------------------------------------------------------------------------------
// JSON as the service prints it: keys in their order, two-space indent.

struct Json {
    enum Kind { String, Number, Object, Array } kind = String;
    QString text;
    qint64 number = 0;
    QList<QPair<QString, Json>> members;
    QList<Json> items;

    static Json str(const QString& s)
    {
        Json j;
        j.kind = String;
        j.text = s;
        return j;
    }
    static Json num(qint64 n)
    {
        Json j;
        j.kind = Number;
        j.number = n;
        return j;
    }
    static Json obj(QList<QPair<QString, Json>> m)
    {
        Json j;
        j.kind = Object;
        j.members = std::move(m);
        return j;
    }
    static Json arr(QList<Json> a)
    {
        Json j;
        j.kind = Array;
        j.items = std::move(a);
        return j;
    }
};

// Whether character `u` of a JSON string is written as it is (UTF-8 for the rest of
// Unicode): all but the quote, the backslash, controls and < > & = '. A surrogate is
// told apart by the caller.
bool Verbatim(char16_t u)
{
    return u >= 0x80 ? !QChar::isSurrogate(u)
                     : u >= 0x20 && u != '"' && u != '\\' && u != '<' && u != '>' && u != '&'
            && u != '=' && u != '\'';
}

// The two-character JSON escape of `u`, or null where it has none.
const char* ShortEscape(char16_t u)
{
    switch (u) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    default:
        return nullptr;
    }
}

// Appends `s` to `out` as the inside of a JSON string.
void AppendEscaped(const QString& s, QByteArray& out)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A run of characters written as they are goes at once.
        qsizetype end = i;
        while (end < s.size()) {
            const QChar c = s.at(end);
            if (Verbatim(c.unicode()))
                ++end;
            else if (c.isHighSurrogate() && end + 1 < s.size() && s.at(end + 1).isLowSurrogate())
                end += 2;
            else
                break;
        }
        if (end > i) {
            const QStringView run = QStringView(s).sliced(i, end - i);
            const auto ascii
                = std::find_if(run.begin(), run.end(), [](QChar c) { return c.unicode() >= 0x80; });
            if (ascii == run.end()) {
                // Byte for character, written in place.
                const qsizetype at = out.size();
                out.resize(at + run.size());
                std::transform(run.begin(), run.end(), out.begin() + at,
                    [](QChar c) { return char(c.unicode()); });
            } else {
                out += run.toUtf8();
            }
            i = end;
            if (i == s.size())
                break;
        }
        const char16_t u = s.at(i).unicode();
        if (const char* escape = ShortEscape(u))
            out += escape;
        else if (u < 0x20 || u == '<' || u == '>' || u == '&' || u == '=' || u == '\'')
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0')).toLatin1();
        else
            out += QString(s.at(i)).toUtf8(); // a lone surrogate
    }
}

// Appends `s` as a JSON string to `out`.
void AppendQuoted(const QString& s, QByteArray& out)
{
    out += '"';
    AppendEscaped(s, out);
    out += '"';
}

// Whether `text` is UTF-8 that QString::fromUtf8 takes as it is and toUtf8 gives back
// byte for byte: well-formed, without surrogates, and (to be safe) without a byte order
// mark or noncharacters.
bool PlainUtf8(QByteArrayView text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int extra = 0;
        char32_t c = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
        } else {
            return false;
        }
        if (end - p <= extra)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[k] & 0x3F);
        }
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF))
            || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF || (c >= 0xFDD0 && c <= 0xFDEF)
            || (c & 0xFFFE) == 0xFFFE)
            return false;
        p += extra + 1;
    }
    return true;
}

// A form value decoded as FormText decodes it ("+" a blank, %XX its byte), left in
// UTF-8 in `out`; false when a "%" is not followed by two hexadecimal digits.
bool DecodeForm(QByteArrayView encoded, std::string& out)
{
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                    : -1;
    };
    out.clear();
    qsizetype run = 0; // start of the bytes taken as they are
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c != '+' && c != '%')
            continue;
        out.append(encoded.data() + run, std::size_t(i - run));
        run = i + 1;
        if (c == '+') {
            out += ' ';
        } else {
            if (i + 2 >= encoded.size())
                return false;
            const int high = hex(encoded[i + 1]);
            const int low = hex(encoded[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += char(high << 4 | low);
            i += 2;
            run = i + 1;
        }
    }
    out.append(encoded.data() + run, std::size_t(encoded.size() - run));
    return true;
}

// Appends UTF-8 `text` (PlainUtf8) to `out` as AppendEscaped writes it.
void AppendEscapedUtf8(QByteArrayView text, QByteArray& out)
{
    static const auto verbatim = [] {
        std::array<bool, 256> table {};
        for (int b = 0; b < 256; ++b)
            table[std::size_t(b)] = b >= 0x80 || Verbatim(char16_t(b));
        return table;
    }();
    qsizetype run = 0; // start of the characters written as they are
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto u = static_cast<unsigned char>(text[i]);
        if (verbatim[u])
            continue;
        out.append(text.sliced(run, i - run));
        run = i + 1;
        if (const char* escape = ShortEscape(u)) {
            out += escape;
        } else {
            static const char hex[] = "0123456789abcdef";
            const char unicodeEscape[] = { '\\', 'u', '0', '0', hex[u >> 4], hex[u & 15] };
            out.append(unicodeEscape, 6);
        }
    }
    out.append(text.sliced(run));
}

void Write(const Json& j, int indent, QByteArray& out)
{
    const QByteArray pad(indent * 2, ' ');
    const QByteArray inner((indent + 1) * 2, ' ');
    switch (j.kind) {
    case Json::String:
        AppendQuoted(j.text, out);
        break;
    case Json::Number:
        out += QByteArray::number(j.number);
        break;
    case Json::Object:
        out += "{\n";
        for (qsizetype i = 0; i < j.members.size(); ++i) {
            out += inner;
            AppendQuoted(j.members[i].first, out);
            out += ": ";
            Write(j.members[i].second, indent + 1, out);
            out += i + 1 < j.members.size() ? ",\n" : "\n";
        }
        out += pad + "}";
        break;
    case Json::Array:
        out += "[\n";
        for (qsizetype i = 0; i < j.items.size(); ++i) {
            out += inner;
            Write(j.items[i], indent + 1, out);
            out += i + 1 < j.items.size() ? ",\n" : "\n";
        }
        out += pad + "]";
        break;
    }
}

QByteArray Pretty(const Json& j)
{
    QByteArray out;
    Write(j, 0, out);
    return out + '\n';
}

QByteArray ErrorBody(int code, const QString& message, const QString& reason, const QString& status,
    const QString& domain = QStringLiteral("global"), bool keyInvalid = false)
{
    QList<QPair<QString, Json>> error = {
        { QStringLiteral("code"), Json::num(code) },
        { QStringLiteral("message"), Json::str(message) },
        { QStringLiteral("errors"),
            Json::arr({ Json::obj({ { QStringLiteral("message"), Json::str(message) },
                { QStringLiteral("domain"), Json::str(domain) },
                { QStringLiteral("reason"), Json::str(reason) } }) }) },
        { QStringLiteral("status"), Json::str(status) },
    };
    if (keyInvalid) {
        error.append({ QStringLiteral("details"),
            Json::arr({ Json::obj({
                { QStringLiteral("@type"),
                    Json::str(QStringLiteral("type.googleapis.com/google.rpc.ErrorInfo")) },
                { QStringLiteral("reason"), Json::str(QStringLiteral("API_KEY_INVALID")) },
                { QStringLiteral("domain"), Json::str(QStringLiteral("googleapis.com")) },
                { QStringLiteral("metadata"),
                    Json::obj({ { QStringLiteral("service"),
                        Json::str(QStringLiteral("translate.googleapis.com")) } }) },
            }) }) });
    }
    return Pretty(Json::obj({ { QStringLiteral("error"), Json::obj(error) } }));
}

QByteArray HtmlPage(int status, const QString& phrase)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=en>\n  <meta charset=utf-8>\n"
                          "  <title>Error %1 (%2)!!1</title>\n"
                          "  <p><b>%1.</b> <ins>That\u2019s an error.</ins>\n"
                          "  <p>The requested URL was not found on this server.  <ins>That\u2019s "
                          "all we know.</ins>\n")
        .arg(status)
        .arg(phrase)
        .toUtf8();
}

QByteArray Phrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// ---------------------------------------------------------------------------------
// Requests and rules

struct Request {
    QByteArray method;
    QByteArray target;
    QByteArray path;
    QByteArray query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int connection = 0;
    QList<QPair<QString, QString>> params;
    // Beside each of `params`: a text ("q") of a form as it came, its value left
    // undecoded in `params` (benchmarks send hundreds of thousands); empty for the rest.
    QList<QByteArrayView> encoded;
    QString key;
    bool hasKey = false;

    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [n, v] : headers) {
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        }
        return {};
    }
    QString param(const QString& name) const
    {
        for (const auto& [n, v] : params) {
            if (n == name)
                return v;
        }
        return {};
    }
    bool has(const QString& name) const
    {
        for (const auto& p : params) {
            if (p.first == name)
                return true;
        }
        return false;
    }
    // The value of params[i], decoded.
    QString value(qsizetype i) const;
};

// A form value decoded: "+" a blank, %XX its byte, then UTF-8.
QString FormText(QByteArrayView encoded)
{
    // Most values hold neither (benchmarks send hundreds of thousands of texts).
    if (!encoded.contains('+') && !encoded.contains('%'))
        return QString::fromUtf8(encoded);
    QByteArray text = encoded.toByteArray();
    text.replace('+', ' ');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text));
}

// The form's keys and values, a "q" value kept as it came (Request::encoded) when
// `kept` is given; `encoded` must then be the request's own query or body, which stay
// as they are while the request is kept.
void AddFormParams(const QByteArray& encoded, QList<QPair<QString, QString>>& params,
    QList<QByteArrayView>* kept = nullptr)
{
    const QByteArrayView all(encoded);
    for (qsizetype at = 0; at <= all.size();) {
        qsizetype end = all.indexOf('&', at);
        if (end < 0)
            end = all.size();
        const QByteArrayView pair = all.sliced(at, end - at);
        at = end + 1;
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        // The name of a text is the same "q" every time: taken, not decoded again.
        static const QString q = QStringLiteral("q");
        const QByteArrayView rawName = eq < 0 ? pair : pair.first(eq);
        QString name = rawName == "q" ? q : FormText(rawName);
        if (kept && eq >= 0 && eq + 1 < pair.size() && name == q) {
            // Decoded when asked for (Request::value).
            params.append({ std::move(name), QString() });
            kept->resize(params.size());
            kept->back() = pair.sliced(eq + 1);
            continue;
        }
        params.append({ std::move(name), eq < 0 ? QString() : FormText(pair.sliced(eq + 1)) });
    }
    if (kept)
        kept->resize(params.size());
}

QString Request::value(qsizetype i) const
{
    if (i < encoded.size() && !encoded[i].isNull())
        return FormText(encoded[i]);
    return params[i].second;
}

void AddJsonParams(const QByteArray& body, QList<QPair<QString, QString>>& params)
{
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isArray()) {
            for (const QJsonValue& v : it.value().toArray())
                params.append({ it.key(), v.toString() });
        } else {
            params.append({ it.key(), it.value().toString() });
        }
    }
}

struct Rule {
    QString what; // a fault, or "answer"
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    int times = -1;
    std::optional<QString> key;
};

struct Answer {
    int status = 200;
    QByteArray contentType = "application/json; charset=UTF-8";
    QByteArray body;
};

// ---------------------------------------------------------------------------------
// The server

class Server : public QObject {
public:
    explicit Server(bool verbose)
        : m_verbose(verbose)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &Server::accept);
    }

    bool listen(quint16 port) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return m_server.serverPort(); }

    QByteArray control(const QByteArray& line);

private:
    // One TCP connection; lives as long as its socket (a child of it).
    struct Connection : QObject {
        Connection(QTcpSocket* s, int number)
            : QObject(s)
            , socket(s)
            , id(number)
        {
        }
        QTcpSocket* socket;
        int id;
        QByteArray buffer;
        bool busy = false; // answering (delayed, chunked) or hung
    };

    void accept();
    void readFrom(Connection* c);
    void handle(Connection* c, Request r);
    void answer(Connection* c, const Request& r, const QString& fault);
    Answer normalAnswer(const Request& r, qsizetype largeBytes = -1) const;
    void send(
        Connection* c, const Request& r, const Answer& a, bool chunked = false, bool close = false);
    void finish(Connection* c, bool close);
    std::optional<QString> faultFor(const Request& r, Rule* canned);

    QTcpServer m_server;
    QList<Rule> m_rules;
    QList<Request> m_requests;
    int m_connections = 0;
    bool m_verbose;
};

void Server::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto* c = new Connection(socket, ++m_connections);
        connect(socket, &QTcpSocket::readyRead, c, [this, c] { readFrom(c); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void Server::readFrom(Connection* c)
{
    c->buffer += c->socket->readAll();
    while (!c->busy) {
        const qsizetype end = c->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request r;
        const QList<QByteArray> lines = c->buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.append(
                    { lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed() });
        }
        const qsizetype length = r.header("Content-Length").toLongLong();
        if (c->buffer.size() < end + 4 + length)
            return; // the body is still coming
        r.body = c->buffer.mid(end + 4, length);
        c->buffer.remove(0, end + 4 + length);
        r.connection = c->id;
        const qsizetype question = r.target.indexOf('?');
        r.path = question < 0 ? r.target : r.target.left(question);
        r.query = question < 0 ? QByteArray() : r.target.mid(question + 1);
        AddFormParams(r.query, r.params, &r.encoded);
        const QByteArray type = r.header("Content-Type").toLower();
        if (type.startsWith("application/json"))
            AddJsonParams(r.body, r.params);
        else if (r.method == "POST")
            AddFormParams(r.body, r.params, &r.encoded);
        r.hasKey = r.has(QStringLiteral("key"));
        r.key = r.param(QStringLiteral("key"));
        if (!r.hasKey && !r.header("X-Goog-Api-Key").isEmpty()) {
            r.hasKey = true;
            r.key = QString::fromUtf8(r.header("X-Goog-Api-Key"));
        }
        handle(c, r);
    }
}

std::optional<QString> Server::faultFor(const Request& r, Rule* canned)
{
    if (r.key.startsWith(QLatin1String("fault-")))
        return r.key.mid(6);
    for (Rule& rule : m_rules) {
        if (rule.times == 0 || (rule.key && *rule.key != r.key))
            continue;
        if (rule.times > 0)
            --rule.times;
        if (rule.what == QLatin1String("answer"))
            *canned = rule;
        return rule.what;
    }
    return std::nullopt;
}

void Server::handle(Connection* c, Request r)
{
    m_requests.append(r);
    if (m_verbose)
        fprintf(stderr, "fake: #%d %s %s\n", c->id, r.method.constData(),
            r.target.left(200).constData());
    Rule canned;
    const std::optional<QString> fault = faultFor(r, &canned);
    if (fault && *fault == QLatin1String("answer")) {
        send(c, r, Answer { canned.status, canned.contentType, canned.body });
        return;
    }
    answer(c, r, fault.value_or(QString()));
}

Answer Server::normalAnswer(const Request& r, qsizetype largeBytes) const
{
    if (r.path != "/language/translate/v2")
        return { 404, "text/html; charset=UTF-8", HtmlPage(404, QStringLiteral("Not Found")) };
    if (r.method != "GET" && r.method != "POST")
        return { 405, "text/html; charset=UTF-8",
            HtmlPage(405, QStringLiteral("Method Not Allowed")) };
    if (!r.hasKey || r.key.isEmpty())
        return { 403, "application/json; charset=UTF-8",
            ErrorBody(403, QStringLiteral("The request is missing a valid API key."),
                QStringLiteral("forbidden"), QStringLiteral("PERMISSION_DENIED")) };
    if (r.key.startsWith(QLatin1String("bad")))
        return { 400, "application/json; charset=UTF-8",
            ErrorBody(400, QStringLiteral("API key not valid. Please pass a valid API key."),
                QStringLiteral("badRequest"), QStringLiteral("INVALID_ARGUMENT"),
                QStringLiteral("global"), true) };
    QList<qsizetype> texts; // of r.params
    for (qsizetype i = 0; i < r.params.size(); ++i) {
        if (r.params[i].first == QLatin1String("q"))
            texts << i;
    }
    if (texts.isEmpty())
        return { 400, "application/json; charset=UTF-8",
            ErrorBody(400, QStringLiteral("Required Text"), QStringLiteral("required"),
                QStringLiteral("INVALID_ARGUMENT")) };
    if (texts.size() > 128)
        return { 400, "application/json; charset=UTF-8",
            ErrorBody(400, QStringLiteral("Too many text segments"), QStringLiteral("invalid"),
                QStringLiteral("INVALID_ARGUMENT")) };
    const QString target = r.param(QStringLiteral("target"));
    if (target.isEmpty())
        return { 400, "application/json; charset=UTF-8",
            ErrorBody(400, QStringLiteral("Invalid Value"), QStringLiteral("invalid"),
                QStringLiteral("INVALID_ARGUMENT")) };
    const bool detect = !r.has(QStringLiteral("source"));
    const bool html = r.param(QStringLiteral("format")) != QLatin1String("text");
    QByteArray body;
    // Room for about what is sent and the layout around each text.
    body.reserve(r.body.size() + r.query.size() + 64 * texts.size() + 64);
    body += "{\n  \"data\": {\n    \"translations\": ";
    bool first = true;
    const QString given = r.param(QStringLiteral("source"));
    // A text of a form, in plain text with its source given, is translated as it came,
    // in UTF-8: as Translate does, the dictionary's entry or "[target] " and the text.
    const bool asUtf8 = !detect && !html && largeBytes < 0;
    static const Utf8Dictionary toThai(true);
    static const Utf8Dictionary toEnglish(false);
    const Utf8Dictionary* dictionary = nullptr;
    if (asUtf8 && given == QLatin1String("en") && target == QLatin1String("th"))
        dictionary = &toThai;
    else if (asUtf8 && given == QLatin1String("th") && target == QLatin1String("en"))
        dictionary = &toEnglish;
    QByteArray prefix;
    AppendEscaped(QLatin1Char('[') + target + QLatin1String("] "), prefix);
    std::string decoded;
    QByteArray decodedOdd;
    for (const qsizetype index : texts) {
        if (asUtf8 && index < r.encoded.size() && !r.encoded[index].isNull()) {
            const QByteArrayView encoded = r.encoded[index];
            QByteArrayView text = encoded;
            if (encoded.contains('+') || encoded.contains('%')) {
                if (DecodeForm(encoded, decoded)) {
                    text = QByteArrayView(decoded.data(), qsizetype(decoded.size()));
                } else {
                    QByteArray copy = encoded.toByteArray();
                    copy.replace('+', ' ');
                    decodedOdd = QByteArray::fromPercentEncoding(copy);
                    text = decodedOdd;
                }
            }
            if (PlainUtf8(text)) {
                body += first ? "[\n" : ",\n";
                first = false;
                body += "      {\n        \"translatedText\": \"";
                const std::string_view* entry = dictionary
                    ? dictionary->find(std::string_view(text.data(), std::size_t(text.size())))
                    : nullptr;
                if (entry) {
                    AppendEscapedUtf8(
                        QByteArrayView(entry->data(), qsizetype(entry->size())), body);
                } else if (!text.isEmpty()) {
                    body += prefix;
                    AppendEscapedUtf8(text, body);
                }
                body += "\"\n      }";
                continue;
            }
        }
        const QString text = r.value(index);
        const QString source
            = detect ? (HasThai(text) ? QStringLiteral("th") : QStringLiteral("en")) : given;
        static const QRegularExpression tag(QStringLiteral("<[^<>]*>"));
        QString translated;
        if (html && text.contains(tag)) {
            // Markup: the text between the tags is translated piece by piece, and the
            // tags stay where they were.
            qsizetype at = 0;
            const auto piece = [&](qsizetype end) {
                const QString raw = text.mid(at, end - at);
                translated += raw.trimmed().isEmpty()
                    ? raw
                    : HtmlEscape(Translate(HtmlUnescape(raw), source, target));
            };
            for (auto it = tag.globalMatch(text); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                piece(m.capturedStart());
                translated += m.captured();
                at = m.capturedEnd();
            }
            piece(text.size());
        } else {
            translated = Translate(text, source, target);
            if (html)
                translated = HtmlEscape(translated);
        }
        if (largeBytes >= 0) {
            static const QString pattern = QStringLiteral("0123456789");
            translated = pattern.repeated(largeBytes / 10 + 1).left(largeBytes);
        }
        // As Pretty prints {"data": {"translations": [{"translatedText": ...,
        // "detectedSourceLanguage": ...}, ...]}}, written at once.
        body += first ? "[\n" : ",\n";
        first = false;
        body += "      {\n        \"translatedText\": ";
        AppendQuoted(translated, body);
        if (detect) {
            body += ",\n        \"detectedSourceLanguage\": ";
            AppendQuoted(source, body);
        }
        body += "\n      }";
    }
    body += "\n    ]\n  }\n}\n";
    return { 200, "application/json; charset=UTF-8", body };
}

void Server::answer(Connection* c, const Request& r, const QString& fault)
{
    const QString name = fault.section(QLatin1Char(':'), 0, 0);
    const QString arg = fault.section(QLatin1Char(':'), 1);
    const auto json = [](int status, const QByteArray& body) {
        return Answer { status, "application/json; charset=UTF-8", body };
    };

    if (fault.isEmpty()) {
        send(c, r, normalAnswer(r));
    } else if (name == QLatin1String("delay")) {
        c->busy = true;
        QTimer::singleShot(arg.toInt(), c, [this, c, r] {
            c->busy = false;
            send(c, r, normalAnswer(r));
            readFrom(c); // a request that came while we waited
        });
    } else if (name == QLatin1String("429")) {
        send(c, r,
            json(429,
                ErrorBody(429, QStringLiteral("Resource has been exhausted (e.g. check quota)."),
                    QStringLiteral("rateLimitExceeded"), QStringLiteral("RESOURCE_EXHAUSTED"),
                    QStringLiteral("usageLimits"))));
    } else if (name == QLatin1String("500")) {
        send(c, r,
            json(500,
                ErrorBody(500, QStringLiteral("Internal error encountered."),
                    QStringLiteral("backendError"), QStringLiteral("INTERNAL"))));
    } else if (name == QLatin1String("503")) {
        send(c, r,
            json(503,
                ErrorBody(503, QStringLiteral("The service is currently unavailable."),
                    QStringLiteral("backendError"), QStringLiteral("UNAVAILABLE"))));
    } else if (name == QLatin1String("403-rate")) {
        send(c, r,
            json(403,
                ErrorBody(403, QStringLiteral("User Rate Limit Exceeded"),
                    QStringLiteral("userRateLimitExceeded"), QStringLiteral("PERMISSION_DENIED"),
                    QStringLiteral("usageLimits"))));
    } else if (name == QLatin1String("html")) {
        const int status = arg.isEmpty() ? 404 : arg.toInt();
        send(c, r,
            { status, "text/html; charset=UTF-8",
                HtmlPage(status, QString::fromLatin1(Phrase(status))) });
    } else if (name == QLatin1String("not-json")) {
        send(c, r,
            { arg.isEmpty() ? 200 : arg.toInt(), "text/plain; charset=UTF-8",
                "Service temporarily confused\n" });
    } else if (name == QLatin1String("empty")) {
        send(c, r,
            { arg.isEmpty() ? 200 : arg.toInt(), "application/json; charset=UTF-8", QByteArray() });
    } else if (name == QLatin1String("redirect")) {
        QByteArray head = "HTTP/1.1 302 Found\r\nLocation: "
                          "https://translation.example.invalid/language/translate/v2\r\n";
        const QByteArray body = "<HTML><HEAD><TITLE>302 Moved</TITLE></HEAD><BODY>The document has "
                                "moved.</BODY></HTML>\n";
        head += "Content-Type: text/html; charset=UTF-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n";
        c->socket->write(head + body);
    } else if (name == QLatin1String("short")) {
        const Answer a = normalAnswer(r);
        c->socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + a.contentType
            + "\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n"
            + a.body.left(a.body.size() / 2));
        finish(c, true);
    } else if (name == QLatin1String("reset")) {
        const linger hard { 1, 0 };
        ::setsockopt(int(c->socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        c->socket->abort();
    } else if (name == QLatin1String("hang")) {
        c->busy = true;
    } else if (name == QLatin1String("large")) {
        send(c, r, normalAnswer(r, arg.isEmpty() ? 1000000 : arg.toLongLong()));
    } else if (name == QLatin1String("chunked")) {
        send(c, r, normalAnswer(r), true);
    } else if (name == QLatin1String("trickle")) {
        // The normal answer's headers, then its body a byte every MS milliseconds.
        const Answer a = normalAnswer(r);
        c->socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + a.contentType
            + "\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n");
        c->socket->flush();
        c->busy = true;
        auto* timer = new QTimer(c);
        timer->setInterval(arg.toInt());
        connect(timer, &QTimer::timeout, c, [c, timer, body = a.body, i = qsizetype(0)]() mutable {
            if (i < body.size()) {
                c->socket->write(body.mid(i++, 1));
                c->socket->flush();
                return;
            }
            timer->deleteLater();
        });
        timer->start();
    } else if (name == QLatin1String("close")) {
        send(c, r, normalAnswer(r), false, true);
    } else {
        send(c, r, { 500, "text/plain", "unknown fault " + fault.toUtf8() + "\n" });
    }
}

// The Date header's value for now, written once a second.
QByteArray HttpDate()
{
    static qint64 second = -1;
    static QByteArray text;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 at = now.toSecsSinceEpoch();
    if (at != second) {
        second = at;
        text = QLocale::c()
                   .toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                   .toLatin1();
    }
    return text;
}

void Server::send(Connection* c, const Request& r, const Answer& a, bool chunked, bool close)
{
    close = close || r.header("Connection").toLower() == "close";
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + Phrase(a.status) + "\r\n";
    head += "Content-Type: " + a.contentType + "\r\n";
    head += "Vary: Origin\r\nVary: X-Origin\r\nVary: Referer\r\n";
    head += "Date: " + HttpDate() + "\r\n";
    head += "Server: ESF\r\nCache-Control: private\r\nX-Content-Type-Options: nosniff\r\n";
    if (close)
        head += "Connection: close\r\n";
    if (!chunked) {
        head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n";
        c->socket->write(head + a.body);
        finish(c, close);
        return;
    }
    // Chunked: the body in four pieces a few milliseconds apart, so the client sees
    // them arrive one by one.
    head += "Transfer-Encoding: chunked\r\n\r\n";
    c->socket->write(head);
    c->busy = true;
    const qsizetype piece = std::max<qsizetype>(1, (a.body.size() + 3) / 4);
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < a.body.size(); at += piece)
        pieces << a.body.mid(at, piece);
    auto* timer = new QTimer(c);
    timer->setInterval(5);
    connect(
        timer, &QTimer::timeout, c, [this, c, timer, pieces, close, i = qsizetype(0)]() mutable {
            QTcpSocket* socket = c->socket;
            if (i < pieces.size()) {
                socket->write(
                    QByteArray::number(pieces[i].size(), 16) + "\r\n" + pieces[i] + "\r\n");
                socket->flush();
                ++i;
                return;
            }
            socket->write("0\r\n\r\n");
            timer->deleteLater();
            c->busy = false;
            finish(c, close);
            if (!close)
                readFrom(c); // a request that came while we were busy
        });
    timer->start();
}

void Server::finish(Connection* c, bool close)
{
    c->socket->flush();
    if (close)
        c->socket->disconnectFromHost();
}

QByteArray Server::control(const QByteArray& line)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    const QByteArray command = words.value(0);
    auto options = [&words](Rule& rule, int from) {
        for (qsizetype i = from; i < words.size(); ++i) {
            if (words[i].startsWith("times="))
                rule.times = words[i].mid(6).toInt();
            else if (words[i].startsWith("key="))
                rule.key = QString::fromUtf8(QByteArray::fromBase64(words[i].mid(4)));
        }
    };
    if (command == "fault" && words.size() >= 2) {
        Rule rule;
        rule.what = QString::fromUtf8(words[1]);
        options(rule, 2);
        m_rules.append(rule);
        return "ok";
    }
    if (command == "answer" && words.size() >= 4) {
        Rule rule;
        rule.what = QStringLiteral("answer");
        rule.status = words[1].toInt();
        rule.contentType = QByteArray::fromBase64(words[2]);
        rule.body = QByteArray::fromBase64(words[3]);
        options(rule, 4);
        m_rules.append(rule);
        return "ok";
    }
    if (command == "clear-faults") {
        m_rules.clear();
        return "ok";
    }
    if (command == "reset") {
        m_rules.clear();
        m_requests.clear();
        m_connections = 0;
        return "ok";
    }
    if (command == "connections")
        return "ok " + QByteArray::number(m_connections);
    if (command == "translate" && words.size() == 4) {
        const QString text = QString::fromUtf8(QByteArray::fromBase64(words[1]));
        return "ok "
            + Translate(text, QString::fromUtf8(words[2]), QString::fromUtf8(words[3]))
                  .toUtf8()
                  .toBase64();
    }
    if (command == "requests") {
        QJsonArray all;
        for (const Request& r : m_requests) {
            QJsonArray headers;
            for (const auto& [n, v] : r.headers)
                headers.append(QJsonArray {
                    QString::fromLatin1(n.toBase64()), QString::fromLatin1(v.toBase64()) });
            QJsonArray params;
            for (qsizetype i = 0; i < r.params.size(); ++i)
                params.append(QJsonArray { r.params[i].first, r.value(i) });
            all.append(QJsonObject {
                { QStringLiteral("method"), QString::fromLatin1(r.method) },
                { QStringLiteral("path"), QString::fromUtf8(r.path) },
                { QStringLiteral("target"), QString::fromLatin1(r.target.toBase64()) },
                { QStringLiteral("query"), QString::fromLatin1(r.query.toBase64()) },
                { QStringLiteral("body"), QString::fromLatin1(r.body.toBase64()) },
                { QStringLiteral("headers"), headers },
                { QStringLiteral("params"), params },
                { QStringLiteral("key"), r.key },
                { QStringLiteral("connection"), r.connection },
            });
        }
        return "ok " + QJsonDocument(all).toJson(QJsonDocument::Compact);
    }
    return "error unknown command: " + line.left(80);
}

void Reply(const QByteArray& line)
{
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quint16 port = 0;
    QString portFile;
    bool keepRunning = false;
    bool verbose = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--port") && i + 1 < args.size())
            port = args[++i].toUShort();
        else if (args[i] == QLatin1String("--port-file") && i + 1 < args.size())
            portFile = args[++i];
        else if (args[i] == QLatin1String("--keep-running"))
            keepRunning = true;
        else if (args[i] == QLatin1String("--verbose"))
            verbose = true;
        else {
            fprintf(stderr,
                "usage: tavrello-fake-translate [--port N] [--port-file PATH] [--keep-running] "
                "[--verbose]\n");
            return 2;
        }
    }

    Server server(verbose);
    if (!server.listen(port)) {
        fprintf(stderr, "tavrello-fake-translate: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    if (!portFile.isEmpty()) {
        QSaveFile file(portFile);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(QByteArray::number(server.port()) + '\n') < 0 || !file.commit()) {
            fprintf(stderr, "tavrello-fake-translate: cannot write %s\n", qPrintable(portFile));
            return 1;
        }
    }
    Reply("listening 127.0.0.1 " + QByteArray::number(server.port()));

    QByteArray input;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            notifier.setEnabled(false);
            if (!keepRunning)
                app.quit();
            return;
        }
        input.append(buffer, n);
        qsizetype end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QByteArray line = input.left(end);
            input.remove(0, end + 1);
            if (!line.trimmed().isEmpty())
                Reply(server.control(line));
        }
    });
    return app.exec();
}
