#include "platform/workbook/NumberFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace tavrello::workbook {

namespace {

// ---------------------------------------------------------------------------
// Decimal digits of a number as the application sees them: at most 15
// significant digits, then rounded half away from zero at the place shown.

// The number's 15 significant decimal digits and the power of ten of the first.
struct Digits {
    std::string digits; // no trailing zeros, at least one digit
    int exponent = 0; // value = 0.d1d2d3... * 10^(exponent + 1)
};

Digits Decompose(double a)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", a);
    Digits d;
    d.digits.push_back(buf[0]);
    const char* p = buf + 1;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9')
            d.digits.push_back(*p++);
    }
    if (*p == 'e' || *p == 'E')
        d.exponent = std::atoi(p + 1);
    while (d.digits.size() > 1 && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// A non-negative number rounded to a number of decimal places.
struct Fixed {
    std::string whole; // no leading zeros; empty when the whole part is zero
    std::string fraction; // exactly the number of places asked for
};

// The digits of a * 10^shift rounded half away from zero to `places` decimals.
Fixed ToFixed(double a, int shift, int places)
{
    Fixed f;
    if (!(a > 0)) {
        f.fraction.assign(static_cast<size_t>(places), '0');
        return f;
    }
    const Digits d = Decompose(a);
    const long point = static_cast<long>(d.exponent) + 1 + shift;
    const long n = static_cast<long>(d.digits.size());
    if (point <= 0) {
        f.fraction.assign(static_cast<size_t>(-point), '0');
        f.fraction += d.digits;
    } else if (point >= n) {
        f.whole = d.digits;
        f.whole.append(static_cast<size_t>(point - n), '0');
    } else {
        f.whole = d.digits.substr(0, static_cast<size_t>(point));
        f.fraction = d.digits.substr(static_cast<size_t>(point));
    }
    bool up = false;
    if (f.fraction.size() > static_cast<size_t>(places)) {
        up = f.fraction[static_cast<size_t>(places)] >= '5';
        f.fraction.resize(static_cast<size_t>(places));
    } else {
        f.fraction.append(static_cast<size_t>(places) - f.fraction.size(), '0');
    }
    if (up) {
        bool carry = true;
        for (size_t i = f.fraction.size(); carry && i-- > 0;) {
            if (f.fraction[i] == '9') {
                f.fraction[i] = '0';
            } else {
                ++f.fraction[i];
                carry = false;
            }
        }
        for (size_t i = f.whole.size(); carry && i-- > 0;) {
            if (f.whole[i] == '9') {
                f.whole[i] = '0';
            } else {
                ++f.whole[i];
                carry = false;
            }
        }
        if (carry)
            f.whole.insert(f.whole.begin(), '1');
    }
    size_t lead = 0;
    while (lead < f.whole.size() && f.whole[lead] == '0')
        ++lead;
    f.whole.erase(0, lead);
    return f;
}

void TrimZeros(std::string& s)
{
    while (!s.empty() && s.back() == '0')
        s.pop_back();
}

std::string ExponentText(int e)
{
    std::string digits = std::to_string(e < 0 ? -e : e);
    if (digits.size() < 2)
        digits.insert(digits.begin(), '0');
    return std::string(e < 0 ? "E-" : "E+") + digits;
}

// General as a General cell shows it: at most 11 characters besides the sign,
// scientific from 12 whole digits up and below 0.0001.
std::string GeneralText(double v)
{
    if (std::isnan(v))
        return "#NUM!";
    if (std::isinf(v))
        return v < 0 ? "-#NUM!" : "#NUM!";
    const double a = std::fabs(v);
    if (a == 0)
        return "0";
    const std::string sign = v < 0 ? "-" : "";
    const int e10 = Decompose(a).exponent;
    if (e10 >= -5 + 1 && e10 <= 10) {
        const int places = e10 >= 0 ? std::max(0, 9 - e10) : 9;
        Fixed f = ToFixed(a, 0, places);
        if (f.whole.size() <= 11) {
            TrimZeros(f.fraction);
            std::string text = f.whole.empty() ? "0" : f.whole;
            if (!f.fraction.empty())
                text += "." + f.fraction;
            return text == "0" ? text : sign + text;
        }
    }
    int e = e10;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int places = (e <= -100 || e >= 100) ? 4 : 5;
        Fixed m = ToFixed(a, -e, places);
        if (m.whole.size() > 1) {
            ++e;
            continue;
        }
        TrimZeros(m.fraction);
        std::string text = m.whole.empty() ? "0" : m.whole;
        if (!m.fraction.empty())
            text += "." + m.fraction;
        return sign + text + ExponentText(e);
    }
    return sign + "0";
}

// ---------------------------------------------------------------------------
// Reading a format code.

enum class Kind {
    Literal,
    Digit, // 0 # ?
    Point,
    Comma,
    Percent,
    Exponent, // E+ E- e+ e-
    Slash,
    TextAt,
    General,
    Year,
    BuddhistYear,
    Month,
    Minute,
    Day,
    Hour,
    Second,
    AmPm,
    ElapsedHours,
    ElapsedMinutes,
    ElapsedSeconds,
    SubSecond,
};

struct Token {
    Kind kind;
    std::string text; // literal text, the written AM/PM or E+ form
    char placeholder = 0; // '0', '#' or '?' for Digit
    int count = 0; // letters in a date or time code, digits of a fraction of a second
};

enum class Op { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

struct Condition {
    Op op;
    double operand;
    bool Holds(double v) const
    {
        switch (op) {
        case Op::Less:
            return v < operand;
        case Op::LessEqual:
            return v <= operand;
        case Op::Greater:
            return v > operand;
        case Op::GreaterEqual:
            return v >= operand;
        case Op::Equal:
            return v == operand;
        case Op::NotEqual:
            return v != operand;
        }
        return false;
    }
    // Whether every value the condition lets through is negative, so the section
    // shows them without a minus, as a plain negative section does.
    bool OnlyNegative() const
    {
        return (op == Op::Less && operand <= 0) || (op == Op::LessEqual && operand < 0)
            || (op == Op::Equal && operand < 0);
    }
};

struct Section {
    std::vector<Token> tokens;
    std::optional<Condition> condition;
    bool isDate = false;
    bool hasText = false; // an @
    // From a [$-xxxx] locale: Thai month and day names, the Thai Buddhist calendar.
    bool thaiNames = false;
    bool buddhistCalendar = false;
    // [$-F800] and [$-F400] stand for the system's long date and time formats:
    // the codes written after them are only what those looked like when saved.
    std::string_view systemFormat;
};

bool IsDateKind(Kind k)
{
    switch (k) {
    case Kind::Year:
    case Kind::BuddhistYear:
    case Kind::Month:
    case Kind::Minute:
    case Kind::Day:
    case Kind::Hour:
    case Kind::Second:
    case Kind::AmPm:
    case Kind::ElapsedHours:
    case Kind::ElapsedMinutes:
    case Kind::ElapsedSeconds:
    case Kind::SubSecond:
        return true;
    default:
        return false;
    }
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view prefix)
{
    if (s.size() - at < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(s[at + i]) != Lower(prefix[i]))
            return false;
    }
    return true;
}

// The length of the UTF-8 character that starts at s[at] (1 for a stray byte).
size_t CharLength(std::string_view s, size_t at)
{
    const auto c = static_cast<unsigned char>(s[at]);
    size_t n = 1;
    if (c >= 0xF0)
        n = 4;
    else if (c >= 0xE0)
        n = 3;
    else if (c >= 0xC0)
        n = 2;
    n = std::min(n, s.size() - at);
    for (size_t i = 1; i < n; ++i) {
        if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80)
            return i;
    }
    return n;
}

void AddLiteral(Section& section, std::string_view text)
{
    if (!section.tokens.empty() && section.tokens.back().kind == Kind::Literal
        && !(text.size() == 1 && text[0] >= '0' && text[0] <= '9')
        && !(section.tokens.back().text.size() == 1 && section.tokens.back().text[0] >= '0'
            && section.tokens.back().text[0] <= '9')) {
        section.tokens.back().text += text;
        return;
    }
    section.tokens.push_back({ Kind::Literal, std::string(text) });
}

// A locale as hex (language id in the low 16 bits, calendar type in the next
// 8, 07 being the Thai Buddhist calendar) or as a language tag ("th-TH").
void ReadLocale(std::string_view locale, Section& section)
{
    constexpr std::string_view longDate = "dddd, mmmm d, yyyy";
    constexpr std::string_view longTime = "h:mm:ss AM/PM";
    if (locale.size() == 9 && StartsWithNoCase(locale, 0, "x-sysdate")) {
        section.systemFormat = longDate;
        return;
    }
    if (locale.size() == 9 && StartsWithNoCase(locale, 0, "x-systime")) {
        section.systemFormat = longTime;
        return;
    }
    if (StartsWithNoCase(locale, 0, "th") && (locale.size() == 2 || locale[2] == '-')) {
        section.thaiNames = true;
        return;
    }
    if (locale.empty() || locale.size() > 8)
        return;
    unsigned long id = 0;
    for (char c : locale) {
        const char l = Lower(c);
        int digit;
        if (l >= '0' && l <= '9')
            digit = l - '0';
        else if (l >= 'a' && l <= 'f')
            digit = l - 'a' + 10;
        else
            return;
        id = id * 16 + static_cast<unsigned long>(digit);
    }
    if (id == 0xF800)
        section.systemFormat = longDate;
    if (id == 0xF400)
        section.systemFormat = longTime;
    const unsigned long language = id & 0xFFFF;
    section.thaiNames = language == 0x041E || language == 0x001E;
    section.buddhistCalendar = ((id >> 16) & 0xFF) == 0x07;
}

// Reads what stands between [ and ]. False when it is something this module does not know.
bool ReadBracket(std::string_view inner, Section& section)
{
    if (inner.empty())
        return false;
    if (inner[0] == '$') {
        // [$€-407], [$-409], [$USD]: the symbol before the dash is shown. The locale
        // after it only matters for Thai: its names and the Buddhist calendar.
        const size_t dash = inner.find('-', 1);
        AddLiteral(
            section, inner.substr(1, dash == std::string_view::npos ? inner.npos : dash - 1));
        if (dash != std::string_view::npos)
            ReadLocale(inner.substr(dash + 1), section);
        return true;
    }
    if (inner[0] == '<' || inner[0] == '>' || inner[0] == '=') {
        Op op;
        size_t len = 1;
        if (inner.substr(0, 2) == "<=") {
            op = Op::LessEqual;
            len = 2;
        } else if (inner.substr(0, 2) == ">=") {
            op = Op::GreaterEqual;
            len = 2;
        } else if (inner.substr(0, 2) == "<>") {
            op = Op::NotEqual;
            len = 2;
        } else if (inner[0] == '<') {
            op = Op::Less;
        } else if (inner[0] == '>') {
            op = Op::Greater;
        } else {
            op = Op::Equal;
        }
        const std::string number(inner.substr(len));
        char* end = nullptr;
        const double operand = std::strtod(number.c_str(), &end);
        if (number.empty() || end != number.c_str() + number.size())
            return false;
        section.condition = Condition { op, operand };
        return true;
    }
    const char first = Lower(inner[0]);
    if (first == 'h' || first == 'm' || first == 's') {
        for (char c : inner) {
            if (Lower(c) != first)
                return false;
        }
        const Kind kind = first == 'h' ? Kind::ElapsedHours
            : first == 'm'             ? Kind::ElapsedMinutes
                                       : Kind::ElapsedSeconds;
        section.tokens.push_back({ kind, {}, 0, static_cast<int>(inner.size()) });
        return true;
    }
    static constexpr std::array<std::string_view, 8> colours { "black", "blue", "cyan", "green",
        "magenta", "red", "white", "yellow" };
    for (std::string_view colour : colours) {
        if (inner.size() == colour.size() && StartsWithNoCase(inner, 0, colour))
            return true;
    }
    if (StartsWithNoCase(inner, 0, "color")) {
        const std::string_view n = inner.substr(5);
        if (n.empty())
            return false;
        for (char c : n) {
            if (c < '0' || c > '9')
                return false;
        }
        return true;
    }
    // Native numerals: the digits are shown as Western digits.
    if (StartsWithNoCase(inner, 0, "dbnum") || StartsWithNoCase(inner, 0, "natnum"))
        return true;
    return false;
}

// Splits a code into its sections. Nothing when the code cannot be read.
std::optional<std::vector<Section>> Parse(std::string_view code)
{
    std::vector<Section> sections(1);
    size_t i = 0;
    while (i < code.size()) {
        Section& s = sections.back();
        const char c = code[i];
        const char lc = Lower(c);
        if (c == ';') {
            if (sections.size() == 4)
                return std::nullopt;
            sections.emplace_back();
            ++i;
        } else if (c == '"') {
            const size_t close = code.find('"', i + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            AddLiteral(s, code.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '\\') {
            if (i + 1 >= code.size())
                return std::nullopt;
            const size_t n = CharLength(code, i + 1);
            AddLiteral(s, code.substr(i + 1, n));
            i += 1 + n;
        } else if (c == '_') {
            // Room as wide as the next character: one blank here.
            if (i + 1 >= code.size())
                return std::nullopt;
            AddLiteral(s, " ");
            i += 1 + CharLength(code, i + 1);
        } else if (c == '*') {
            // Repeat to fill the cell: nothing in a cell just wide enough.
            if (i + 1 >= code.size())
                return std::nullopt;
            i += 1 + CharLength(code, i + 1);
        } else if (c == '[') {
            const size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos
                || !ReadBracket(code.substr(i + 1, close - i - 1), s))
                return std::nullopt;
            i = close + 1;
        } else if (c == '0' || c == '#' || c == '?') {
            s.tokens.push_back({ Kind::Digit, {}, c });
            ++i;
        } else if (c == '.') {
            s.tokens.push_back({ Kind::Point });
            ++i;
        } else if (c == ',') {
            s.tokens.push_back({ Kind::Comma });
            ++i;
        } else if (c == '%') {
            s.tokens.push_back({ Kind::Percent });
            ++i;
        } else if (c == '/') {
            s.tokens.push_back({ Kind::Slash });
            ++i;
        } else if (c == '@') {
            s.tokens.push_back({ Kind::TextAt });
            s.hasText = true;
            ++i;
        } else if (StartsWithNoCase(code, i, "general")) {
            s.tokens.push_back({ Kind::General });
            i += 7;
        } else if (StartsWithNoCase(code, i, "am/pm")) {
            s.tokens.push_back({ Kind::AmPm, std::string(code.substr(i, 5)) });
            i += 5;
        } else if (StartsWithNoCase(code, i, "a/p")) {
            s.tokens.push_back({ Kind::AmPm, std::string(code.substr(i, 3)) });
            i += 3;
        } else if (lc == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            s.tokens.push_back({ Kind::Exponent, std::string(code.substr(i, 2)) });
            i += 2;
        } else if (lc == 'y' || lc == 'm' || lc == 'd' || lc == 'h' || lc == 's' || lc == 'b') {
            size_t n = 1;
            while (i + n < code.size() && Lower(code[i + n]) == lc)
                ++n;
            const Kind kind = lc == 'y' ? Kind::Year
                : lc == 'b'             ? Kind::BuddhistYear
                : lc == 'm'             ? Kind::Month
                : lc == 'd'             ? Kind::Day
                : lc == 'h'             ? Kind::Hour
                                        : Kind::Second;
            s.tokens.push_back({ kind, {}, 0, static_cast<int>(n) });
            i += n;
        } else if ((lc >= 'a' && lc <= 'z')) {
            return std::nullopt; // a letter with no meaning here
        } else {
            const size_t n = CharLength(code, i);
            AddLiteral(s, code.substr(i, n));
            i += n;
        }
    }

    for (Section& s : sections) {
        if (!s.systemFormat.empty()) {
            auto system = Parse(s.systemFormat);
            if (!system)
                return std::nullopt;
            s.tokens = std::move(system->front().tokens);
        }
        std::vector<Token>& t = s.tokens;
        for (const Token& tok : t)
            s.isDate = s.isDate || IsDateKind(tok.kind);
        if (!s.isDate)
            continue;
        // The date and time codes around position i, skipping literals.
        auto neighbour = [&t](size_t i, int step) -> const Token* {
            for (long j = static_cast<long>(i) + step; j >= 0 && j < static_cast<long>(t.size());
                 j += step) {
                if (IsDateKind(t[static_cast<size_t>(j)].kind))
                    return &t[static_cast<size_t>(j)];
            }
            return nullptr;
        };
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i].kind != Kind::Month || t[i].count > 2)
                continue;
            const Token* before = neighbour(i, -1);
            const Token* after = neighbour(i, 1);
            if ((before && (before->kind == Kind::Hour || before->kind == Kind::ElapsedHours))
                || (after && (after->kind == Kind::Second || after->kind == Kind::ElapsedSeconds)))
                t[i].kind = Kind::Minute;
        }
        std::vector<Token> out;
        for (size_t i = 0; i < t.size(); ++i) {
            Token& tok = t[i];
            if (tok.kind == Kind::Point && i + 1 < t.size() && t[i + 1].kind == Kind::Digit
                && t[i + 1].placeholder == '0') {
                const Token* before = neighbour(i, -1);
                if (before
                    && (before->kind == Kind::Second || before->kind == Kind::ElapsedSeconds)) {
                    int n = 0;
                    while (i + 1 < t.size() && t[i + 1].kind == Kind::Digit
                        && t[i + 1].placeholder == '0') {
                        ++n;
                        ++i;
                    }
                    if (n > 3)
                        return std::nullopt;
                    out.push_back({ Kind::SubSecond, {}, 0, n });
                    continue;
                }
            }
            switch (tok.kind) {
            case Kind::Point:
                out.push_back({ Kind::Literal, "." });
                break;
            case Kind::Comma:
                out.push_back({ Kind::Literal, "," });
                break;
            case Kind::Slash:
                out.push_back({ Kind::Literal, "/" });
                break;
            case Kind::Percent:
                out.push_back({ Kind::Literal, "%" });
                break;
            case Kind::Digit:
            case Kind::Exponent:
            case Kind::General:
            case Kind::TextAt:
                return std::nullopt; // numbers and dates mixed in one section
            default:
                out.push_back(std::move(tok));
            }
        }
        t = std::move(out);
    }
    return sections;
}

// ---------------------------------------------------------------------------
// Numbers.

// Puts the digits of a whole number into placeholders, right to left. The
// leftmost placeholder takes every digit left over; '0' pads with 0, '?' with
// a blank, '#' with nothing. With grouping a comma follows every third digit.
void FillWhole(const std::vector<Token>& tokens, const std::vector<size_t>& places,
    const std::string& digits, bool grouping, std::vector<std::string>& out)
{
    const size_t n = places.size();
    const size_t len = digits.size();
    auto at = [&](size_t j, char placeholder) -> std::string {
        // Position j counted from the right, 0 for the units.
        std::string s;
        char sep = ',';
        if (j < len) {
            s.push_back(digits[len - 1 - j]);
        } else if (placeholder == '0') {
            s.push_back('0');
        } else if (placeholder == '?') {
            s.push_back(' ');
            sep = ' ';
        } else {
            return s;
        }
        if (grouping && j > 0 && j % 3 == 0)
            s.push_back(sep);
        return s;
    };
    for (size_t k = 0; k < n; ++k) {
        const size_t j = n - 1 - k; // places[k] is the k-th from the left
        const char placeholder = tokens[places[k]].placeholder;
        std::string s;
        if (k == 0) {
            for (size_t extra = len; extra > n; --extra)
                s += at(extra - 1, '#');
        }
        s += at(j, placeholder);
        out[places[k]] = s;
    }
}

// Puts decimals into placeholders, left to right; trailing zeros under '#' vanish
// and under '?' become blanks.
void FillFraction(const std::vector<Token>& tokens, const std::vector<size_t>& places,
    const std::string& digits, std::vector<std::string>& out)
{
    bool trailing = true;
    for (size_t k = places.size(); k-- > 0;) {
        const char placeholder = tokens[places[k]].placeholder;
        const char d = digits[k];
        if (trailing && d == '0' && placeholder != '0') {
            out[places[k]] = placeholder == '?' ? " " : "";
            continue;
        }
        trailing = false;
        out[places[k]] = std::string(1, d);
    }
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += p;
    return s;
}

bool IsDigitLiteral(const Token& t)
{
    return t.kind == Kind::Literal && t.text.size() == 1 && t.text[0] >= '0' && t.text[0] <= '9';
}

// Placeholders of the fixed or scientific form, in order.
struct Layout {
    std::vector<size_t> whole, fraction, exponent;
    size_t point = SIZE_MAX;
    size_t exponentToken = SIZE_MAX;
    bool grouping = false;
    int shift = 0; // powers of ten from % and scaling commas
};

// Decides for every comma whether it groups thousands, scales by 1000 or is a literal.
// A comma between two whole-part placeholders groups; one right after a placeholder
// (or after such a comma) with no whole-part placeholder following it scales.
void ReadCommas(const std::vector<Token>& t, size_t begin, size_t end, size_t wholeEnd,
    Layout& layout, std::vector<std::string>& out)
{
    for (size_t i = begin; i < end; ++i) {
        if (t[i].kind != Kind::Comma)
            continue;
        size_t before = i;
        while (before > begin && t[before - 1].kind == Kind::Comma)
            --before;
        const bool afterDigit = before > begin && t[before - 1].kind == Kind::Digit;
        bool digitFollows = false;
        for (size_t j = i + 1; j < wholeEnd; ++j)
            digitFollows = digitFollows || t[j].kind == Kind::Digit;
        bool digitBefore = false;
        for (size_t j = begin; j < i && i < wholeEnd; ++j)
            digitBefore = digitBefore || t[j].kind == Kind::Digit;
        if (i < wholeEnd && digitBefore && digitFollows) {
            layout.grouping = true;
            out[i].clear();
        } else if (afterDigit && !(i + 1 < end && t[i + 1].kind == Kind::Digit)) {
            layout.shift -= 3;
            out[i].clear();
        } else {
            out[i] = ",";
        }
    }
}

std::string LiteralText(const Token& t)
{
    switch (t.kind) {
    case Kind::Literal:
        return t.text;
    case Kind::Point:
        return ".";
    case Kind::Comma:
        return ",";
    case Kind::Percent:
        return "%";
    case Kind::Slash:
        return "/";
    default:
        return {};
    }
}

std::string FormatFixedOrScientific(double a, const std::vector<Token>& t, double general)
{
    std::vector<std::string> out(t.size());
    Layout layout;
    for (size_t i = 0; i < t.size(); ++i) {
        out[i] = LiteralText(t[i]);
        if (t[i].kind == Kind::General)
            out[i] = GeneralText(general);
        if (t[i].kind == Kind::Point && layout.point == SIZE_MAX
            && layout.exponentToken == SIZE_MAX)
            layout.point = i;
        if (t[i].kind == Kind::Exponent && layout.exponentToken == SIZE_MAX)
            layout.exponentToken = i;
        if (t[i].kind == Kind::Percent)
            layout.shift += 2;
        if (t[i].kind == Kind::Digit) {
            if (layout.exponentToken != SIZE_MAX)
                layout.exponent.push_back(i);
            else if (layout.point != SIZE_MAX)
                layout.fraction.push_back(i);
            else
                layout.whole.push_back(i);
        }
    }
    const size_t mantissaEnd = std::min(layout.exponentToken, t.size());
    ReadCommas(t, 0, mantissaEnd, std::min(layout.point, mantissaEnd), layout, out);

    const int places = static_cast<int>(layout.fraction.size());
    Fixed f;
    if (layout.exponentToken == SIZE_MAX) {
        f = ToFixed(a, layout.shift, places);
    } else {
        // The exponent is a multiple of the whole-part placeholders when any of
        // them is optional (##0.0E+0 is engineering notation); with only zeros
        // the mantissa has exactly that many whole digits.
        const int wholeCount = static_cast<int>(layout.whole.size());
        bool optional = false;
        for (size_t i : layout.whole)
            optional = optional || t[i].placeholder != '0';
        int e = 0;
        if (a > 0) {
            const int e10 = Decompose(a).exponent + layout.shift;
            auto choose = [&](int mag) {
                if (wholeCount == 0)
                    return mag + 1;
                if (optional) {
                    const int q
                        = mag >= 0 ? mag / wholeCount : -((-mag + wholeCount - 1) / wholeCount);
                    return q * wholeCount;
                }
                return mag - (wholeCount - 1);
            };
            e = choose(e10);
            f = ToFixed(a, layout.shift - e, places);
            if (f.whole.size() > static_cast<size_t>(wholeCount)) {
                // Rounding carried into a new digit: one power of ten more.
                e = choose(e10 + 1);
                f = ToFixed(a, layout.shift - e, places);
            }
        } else {
            f = ToFixed(0, 0, places);
        }
        const std::string& form = t[layout.exponentToken].text;
        std::string expText;
        if (e < 0)
            expText = "-";
        else if (form[1] == '+')
            expText = "+";
        out[layout.exponentToken] = std::string(1, form[0]) + expText;
        FillWhole(t, layout.exponent, std::to_string(e < 0 ? -e : e), false, out);
        if (layout.exponent.empty())
            out[layout.exponentToken] += std::to_string(e < 0 ? -e : e);
    }
    if (!layout.whole.empty())
        FillWhole(t, layout.whole, f.whole, layout.grouping, out);
    else if (!f.whole.empty() && layout.point != SIZE_MAX)
        out[layout.point] = f.whole + out[layout.point];
    FillFraction(t, layout.fraction, f.fraction, out);
    return Join(out);
}

// The fraction closest to x >= 0 whose denominator is at most maxDen (the
// smaller denominator on a tie): the last continued-fraction convergent within
// the bound or the best semiconvergent after it.
void ClosestFraction(double x, long long maxDen, long long& num, long long& den)
{
    long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double r = x;
    for (int i = 0; i < 64; ++i) {
        const double a = std::floor(r);
        if (a > 1e15)
            break;
        const auto ai = static_cast<long long>(a);
        const long long q2 = q0 + ai * q1;
        if (q2 > maxDen)
            break;
        const long long p2 = p0 + ai * p1;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const double rest = r - a;
        if (rest <= 0 || x == static_cast<double>(p1) / static_cast<double>(q1))
            break;
        r = 1 / rest;
    }
    if (q1 == 0) { // x too large for any fraction within the bound
        num = std::llround(x);
        den = 1;
        return;
    }
    const long long k = (maxDen - q0) / q1;
    const long long pa = p0 + k * p1;
    const long long qa = q0 + k * q1;
    const double ea = std::fabs(x - static_cast<double>(pa) / static_cast<double>(qa));
    const double eb = std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1));
    if (ea < eb || (ea == eb && qa < q1)) {
        num = pa;
        den = qa;
    } else {
        num = p1;
        den = q1;
    }
}

// Fractions such as "# ?/?", "?/8" or "0/100".
std::optional<std::string> FormatFraction(double a, const std::vector<Token>& t, double general)
{
    size_t slash = SIZE_MAX;
    for (size_t i = 0; i < t.size() && slash == SIZE_MAX; ++i) {
        if (t[i].kind == Kind::Slash)
            slash = i;
    }
    if (slash == SIZE_MAX)
        return std::nullopt;
    // The numerator: the placeholders right before the slash (blanks between allowed).
    size_t numBegin = slash;
    while (numBegin > 0 && t[numBegin - 1].kind == Kind::Digit)
        --numBegin;
    if (numBegin == slash)
        return std::nullopt;
    // The denominator: placeholders, or a fixed number written in digits.
    size_t denEnd = slash + 1;
    while (denEnd < t.size() && (t[denEnd].kind == Kind::Digit || IsDigitLiteral(t[denEnd])))
        ++denEnd;
    if (denEnd == slash + 1)
        return std::nullopt;
    long fixedDen = 0;
    std::vector<size_t> denPlaces;
    if (IsDigitLiteral(t[slash + 1])) {
        for (size_t i = slash + 1; i < denEnd; ++i) {
            const char c = t[i].kind == Kind::Digit ? t[i].placeholder : t[i].text[0];
            if (c < '0' || c > '9' || fixedDen > 100000000)
                return std::nullopt;
            fixedDen = fixedDen * 10 + (c - '0');
        }
        if (fixedDen == 0)
            return std::nullopt;
    } else {
        for (size_t i = slash + 1; i < denEnd; ++i) {
            if (t[i].kind != Kind::Digit)
                return std::nullopt;
            denPlaces.push_back(i);
        }
    }

    std::vector<std::string> out(t.size());
    Layout layout;
    std::vector<size_t> numPlaces;
    for (size_t i = 0; i < t.size(); ++i) {
        out[i] = LiteralText(t[i]);
        if (t[i].kind == Kind::General)
            out[i] = GeneralText(general);
        if (t[i].kind == Kind::Percent)
            layout.shift += 2;
        if (t[i].kind == Kind::Digit && i < numBegin)
            layout.whole.push_back(i);
        if (i >= numBegin && i < slash)
            numPlaces.push_back(i);
    }
    ReadCommas(t, 0, numBegin, numBegin, layout, out);
    a *= std::pow(10.0, layout.shift);
    if (a >= 1e15)
        return std::nullopt; // beyond the digits a number holds: no fraction to show

    const bool hasWhole = !layout.whole.empty();
    double whole = hasWhole ? std::floor(a) : 0;
    const double part = a - whole;
    long long num = 0;
    long long den = 1;
    if (fixedDen > 0) {
        den = fixedDen;
        num = std::llround(part * static_cast<double>(den));
    } else {
        const int digits = std::min<int>(static_cast<int>(denPlaces.size()), 9);
        long long maxDen = 1;
        for (int i = 0; i < digits; ++i)
            maxDen *= 10;
        ClosestFraction(part, maxDen - 1, num, den);
    }
    if (hasWhole && num == den) {
        whole += 1;
        num = 0;
    }

    if (hasWhole) {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.0f", whole);
        std::string digits = whole > 0 ? buf : "";
        if (digits.empty() && num == 0)
            digits = "0";
        FillWhole(t, layout.whole, digits, layout.grouping, out);
    }
    if (hasWhole && num == 0) {
        // A whole number: the fraction's room stays blank.
        const size_t from = layout.whole.back() + 1;
        for (size_t i = from; i < denEnd; ++i) {
            size_t width = 1;
            if (t[i].kind == Kind::Literal) {
                width = 0;
                for (size_t k = 0; k < t[i].text.size(); k += CharLength(t[i].text, k))
                    ++width;
            }
            out[i] = std::string(width, ' ');
        }
        return Join(out);
    }
    FillWhole(t, numPlaces, std::to_string(num), false, out);
    if (fixedDen == 0) {
        std::string d = std::to_string(den);
        size_t zeros = 0;
        for (size_t i : denPlaces)
            zeros += t[i].placeholder == '0';
        if (d.size() < zeros)
            d.insert(0, zeros - d.size(), '0');
        for (size_t k = 0; k < denPlaces.size(); ++k) {
            const char placeholder = t[denPlaces[k]].placeholder;
            if (k == denPlaces.size() - 1 && d.size() > denPlaces.size())
                out[denPlaces[k]] = d.substr(k);
            else if (k < d.size())
                out[denPlaces[k]] = std::string(1, d[k]);
            else
                out[denPlaces[k]] = placeholder == '?' ? " " : "";
        }
    }
    return Join(out);
}

// ---------------------------------------------------------------------------
// Dates and times.

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

constexpr std::array<const char*, 12> MonthNames { "January", "February", "March", "April", "May",
    "June", "July", "August", "September", "October", "November", "December" };
constexpr std::array<const char*, 12> ThaiMonthNames { "มกราคม", "กุมภาพันธ์", "มีนาคม", "เมษายน",
    "พฤษภาคม", "มิถุนายน", "กรกฎาคม", "สิงหาคม", "กันยายน", "ตุลาคม", "พฤศจิกายน", "ธันวาคม" };
constexpr std::array<const char*, 12> ThaiMonthAbbreviations { "ม.ค.", "ก.พ.", "มี.ค.", "เม.ย.",
    "พ.ค.", "มิ.ย.", "ก.ค.", "ส.ค.", "ก.ย.", "ต.ค.", "พ.ย.", "ธ.ค." };
constexpr std::array<const char*, 7> ThaiDayNames { "อาทิตย์", "จันทร์", "อังคาร", "พุธ", "พฤหัสบดี", "ศุกร์",
    "เสาร์" };
constexpr std::array<const char*, 7> ThaiDayAbbreviations { "อา.", "จ.", "อ.", "พ.", "พฤ.", "ศ.",
    "ส." };
constexpr std::array<const char*, 7> DayNames { "Sunday", "Monday", "Tuesday", "Wednesday",
    "Thursday", "Friday", "Saturday" };

std::string Padded(long long n, int width)
{
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) < width)
        s.insert(0, static_cast<size_t>(width) - s.size(), '0');
    return s;
}

const std::string Hashes = "#######";

std::string FormatDate(double v, const Section& section, bool date1904)
{
    const std::vector<Token>& t = section.tokens;
    // Serial of 9999-12-31, the last day the application shows.
    const long long lastDay = date1904 ? 2957003 : 2958465;
    if (!(v >= 0) || v >= static_cast<double>(lastDay + 1))
        return Hashes;

    int subDigits = 0;
    bool twelveHour = false;
    for (const Token& tok : t) {
        if (tok.kind == Kind::SubSecond)
            subDigits = std::max(subDigits, tok.count);
        if (tok.kind == Kind::AmPm)
            twelveHour = true;
    }
    long long unit = 1;
    for (int i = 0; i < subDigits; ++i)
        unit *= 10;
    // Times round to the finest unit shown (a second, or its decimals); a
    // moment that rounds up to midnight belongs to the next day.
    const long long perDay = 86400LL * unit;
    const long long total = std::llround(v * static_cast<double>(perDay));
    const long long day = total / perDay;
    if (day > lastDay)
        return Hashes;
    const long long totalUnits = total;
    const long long secondsOfDay = (total % perDay) / unit;
    const long long subsecond = total % unit;
    const long long totalSeconds = totalUnits / unit;

    int year = 1900, month = 1, mday = 0;
    if (date1904) {
        CivilFromDays(day - 24107, year, month, mday);
    } else if (day == 0) {
        // Serial 0 shows as the day before 1900-01-01: "1/0/1900".
    } else if (day == 60) {
        month = 2; // the application's 1900-02-29
        mday = 29;
    } else {
        CivilFromDays(day < 60 ? day - 25568 : day - 25569, year, month, mday);
    }
    const int weekday = static_cast<int>((day + (date1904 ? 5 : 6)) % 7);
    const long long hour = secondsOfDay / 3600;
    const long long minute = secondsOfDay / 60 % 60;
    const long long second = secondsOfDay % 60;

    std::string s;
    for (const Token& tok : t) {
        switch (tok.kind) {
        case Kind::Year: {
            const int shown = section.buddhistCalendar ? year + 543 : year;
            s += tok.count <= 2 ? Padded(shown % 100, 2) : Padded(shown, 4);
            break;
        }
        case Kind::BuddhistYear:
            s += tok.count <= 2 ? Padded((year + 543) % 100, 2) : std::to_string(year + 543);
            break;
        case Kind::Month: {
            const auto m = static_cast<size_t>(month - 1);
            const std::string full = section.thaiNames ? ThaiMonthNames[m] : MonthNames[m];
            if (tok.count <= 2)
                s += Padded(month, tok.count);
            else if (tok.count == 3)
                s += section.thaiNames ? std::string(ThaiMonthAbbreviations[m]) : full.substr(0, 3);
            else if (tok.count == 5)
                s += full.substr(0, CharLength(full, 0));
            else
                s += full;
            break;
        }
        case Kind::Day: {
            const auto w = static_cast<size_t>(weekday);
            if (tok.count <= 2)
                s += Padded(mday, tok.count);
            else if (tok.count == 3)
                s += section.thaiNames ? ThaiDayAbbreviations[w]
                                       : std::string(DayNames[w]).substr(0, 3);
            else
                s += section.thaiNames ? ThaiDayNames[w] : DayNames[w];
            break;
        }
        case Kind::Hour: {
            long long h = hour;
            if (twelveHour) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            s += Padded(h, std::min(tok.count, 2));
            break;
        }
        case Kind::Minute:
            s += Padded(minute, std::min(tok.count, 2));
            break;
        case Kind::Second:
            s += Padded(second, std::min(tok.count, 2));
            break;
        case Kind::ElapsedHours:
            s += Padded(totalSeconds / 3600, tok.count);
            break;
        case Kind::ElapsedMinutes:
            s += Padded(totalSeconds / 60, tok.count);
            break;
        case Kind::ElapsedSeconds:
            s += Padded(totalSeconds, tok.count);
            break;
        case Kind::SubSecond: {
            std::string digits = Padded(subsecond, subDigits);
            s += "." + digits.substr(0, static_cast<size_t>(tok.count));
            break;
        }
        case Kind::AmPm: {
            const bool pm = hour >= 12;
            if (tok.text.size() == 5)
                s += pm ? tok.text.substr(3, 2) : tok.text.substr(0, 2);
            else
                s += pm ? tok.text.substr(2, 1) : tok.text.substr(0, 1);
            break;
        }
        case Kind::Literal:
            s += tok.text;
            break;
        default:
            break;
        }
    }
    return s;
}

// ---------------------------------------------------------------------------

// The section a number is shown with, and whether the section carries its own sign.
struct Choice {
    const Section* section = nullptr;
    bool dropSign = false;
};

Choice ChooseSection(const std::vector<Section>& all, double v)
{
    // A fourth section is for text only, and so is a last one holding an @
    // ("0.00;@" shows negatives through the first section).
    size_t n = std::min<size_t>(all.size(), 3);
    if (all.size() > 1 && all.size() < 4 && all.back().hasText)
        --n;
    bool conditional = false;
    for (size_t i = 0; i < n; ++i)
        conditional = conditional || all[i].condition.has_value();
    if (!conditional) {
        if (n == 1 || v > 0 || (v == 0 && n == 2))
            return { &all[0], false };
        if (v < 0)
            return { &all[1], true };
        return { &all[2], false };
    }
    const Section& first = all[0];
    if (first.condition ? first.condition->Holds(v) : v >= 0)
        return { &first, first.condition && first.condition->OnlyNegative() };
    if (n == 1)
        return {};
    const Section& second = all[1];
    if (!second.condition)
        return { &second, n >= 3 && v < 0 };
    if (second.condition->Holds(v))
        return { &second, second.condition->OnlyNegative() };
    if (n == 3)
        return { &all[2], false };
    return {};
}

} // namespace

std::string FormatNumber(double value, std::string_view formatCode, bool date1904)
{
    if (!std::isfinite(value) || formatCode.empty())
        return GeneralText(value);
    const auto sections = Parse(formatCode);
    if (!sections)
        return GeneralText(value);
    const Choice choice = ChooseSection(*sections, value);
    if (!choice.section)
        return GeneralText(value);
    const Section& s = *choice.section;
    if (s.hasText)
        return GeneralText(value); // a text section: a number shows as General
    if (s.isDate) {
        // The 1904 system shows a negative date or time with a minus; the 1900
        // system has nothing before its first day.
        if (value < 0 && date1904) {
            const std::string text = FormatDate(-value, s, date1904);
            return choice.dropSign || text == Hashes ? text : "-" + text;
        }
        return FormatDate(value, s, date1904);
    }

    bool hasNumber = false;
    bool onlyGeneral = true;
    for (const Token& tok : s.tokens) {
        hasNumber = hasNumber || tok.kind == Kind::Digit || tok.kind == Kind::General;
        onlyGeneral = onlyGeneral && (tok.kind == Kind::General || tok.kind == Kind::Literal);
    }
    const bool negative = value < 0 && !choice.dropSign;
    const double a = std::fabs(value);
    if (s.tokens.empty())
        return {};
    // A General inside a section brings its own sign.
    const double general = choice.dropSign ? a : value;
    std::string text;
    if (auto fraction = FormatFraction(a, s.tokens, general))
        text = *fraction;
    else
        text = FormatFixedOrScientific(a, s.tokens, general);
    if (onlyGeneral && hasNumber)
        return text;
    return negative ? "-" + text : text;
}

std::string_view BuiltinFormatCode(int numFmtId)
{
    switch (numFmtId) {
    case 0:
        return "General";
    case 1:
        return "0";
    case 2:
        return "0.00";
    case 3:
        return "#,##0";
    case 4:
        return "#,##0.00";
    case 5:
        return "\"$\"#,##0_);\\(\"$\"#,##0\\)";
    case 6:
        return "\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)";
    case 7:
        return "\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)";
    case 8:
        return "\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)";
    case 9:
        return "0%";
    case 10:
        return "0.00%";
    case 11:
        return "0.00E+00";
    case 12:
        return "# ?/?";
    case 13:
        return "# ?\?/??";
    case 14:
        return "m/d/yyyy";
    case 15:
        return "d-mmm-yy";
    case 16:
        return "d-mmm";
    case 17:
        return "mmm-yy";
    case 18:
        return "h:mm AM/PM";
    case 19:
        return "h:mm:ss AM/PM";
    case 20:
        return "h:mm";
    case 21:
        return "h:mm:ss";
    case 22:
        return "m/d/yyyy h:mm";
    case 37:
        return "#,##0 ;(#,##0)";
    case 38:
        return "#,##0 ;[Red](#,##0)";
    case 39:
        return "#,##0.00;(#,##0.00)";
    case 40:
        return "#,##0.00;[Red](#,##0.00)";
    case 41:
        return "_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42:
        return "_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43:
        return "_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44:
        return "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    case 45:
        return "mm:ss";
    case 46:
        return "[h]:mm:ss";
    case 47:
        return "mmss.0";
    case 48:
        return "##0.0E+0";
    case 49:
        return "@";
    default:
        return {};
    }
}

bool IsDateFormat(std::string_view formatCode)
{
    const auto sections = Parse(formatCode);
    if (!sections)
        return false;
    const size_t n = std::min<size_t>(sections->size(), 3);
    for (size_t i = 0; i < n; ++i) {
        if ((*sections)[i].isDate)
            return true;
    }
    return false;
}

} // namespace tavrello::workbook
