/*
 * Splits formula text into tokens that record only a kind and a byte range over the input, and
 * converts literals, function names and sheet prefixes between their written and plain forms.
 * Tokenize scans left to right and picks a branch by the current character. Quoted names,
 * external-book brackets and words followed by "!" all go to ReadBody, which covers the prefix and
 * the reference or name after it in one token and stores the prefix length. Words are told apart
 * by what follows them and by IsRefPart; anything unterminated or unknown becomes an Other token.
 * ParseSheetPrefix and WriteSheetPrefix undo and redo the quoting that SheetNameNeedsQuotes
 * decides.
 */
#include "platform/workbook/FormulaTokens.h"

#include <array>
#include <cctype>

namespace tavrello::workbook::formula {

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of a UTF-8 sequence, so non-ASCII letters are read as parts of words.
bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

bool IsWordStart(char c)
{
    return IsAsciiLetter(c) || c == '_' || c == '\\' || c == '$' || IsHigh(c);
}
// Dots and "?" may occur inside a word, so "_xlfn.SUM" or a name ending in "?" is read whole; a
// word may not start with a digit or a dot, which the number branch takes.
bool IsWordChar(char c)
{
    return IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '\\' || c == '.' || c == '?'
        || c == '$' || IsHigh(c);
}

std::size_t WordEnd(std::string_view f, std::size_t i)
{
    while (i < f.size() && IsWordChar(f[i]))
        ++i;
    return i;
}

// One side of a range: a cell (A1, $B$2), a column (C, $XFD) or a row (7, $12).
bool IsRefPart(std::string_view w)
{
    // Accepts an optional "$", up to three letters no greater than XFD, an optional "$" only after
    // letters, then one to seven digits; letters alone are a column and digits alone a row.
    // "$B$2", "XFD" and "$12" pass; "XFE1", "A$" and "Data" fail.
    std::size_t i = 0;
    if (i < w.size() && w[i] == '$')
        ++i;
    std::size_t letters = 0;
    while (i < w.size() && IsAsciiLetter(w[i])) {
        ++i;
        ++letters;
    }
    if (letters > 3)
        return false;
    // Three upper-cased letters compared with "XFD" as text are ordered as columns, since both
    // sides have three letters.
    if (letters == 3) {
        std::string col;
        for (std::size_t k = i - 3; k < i; ++k)
            col += char(std::toupper(static_cast<unsigned char>(w[k])));
        if (col > "XFD")
            return false;
    }
    if (i == w.size())
        return letters > 0;
    if (w[i] == '$') {
        if (letters == 0)
            return false;
        ++i;
    }
    std::size_t digits = 0;
    while (i < w.size() && IsDigit(w[i])) {
        ++i;
        ++digits;
    }
    return i == w.size() && digits > 0 && digits <= 7;
}

} // namespace

std::size_t MatchBracket(std::string_view f, std::size_t i)
{
    // Called at a "["; depth counts nested brackets, and the result is the index just past the "]"
    // that brings it back to zero, or npos when none does. An apostrophe takes the next character
    // as it is, so "'[" or "']" leaves the depth alone.
    int depth = 0;
    for (std::size_t k = i; k < f.size(); ++k) {
        char c = f[k];
        if (c == '\'') {
            ++k;
            continue;
        }
        if (c == '[') {
            ++depth;
        } else if (c == ']') {
            if (--depth == 0)
                return k + 1;
        }
    }
    return std::string_view::npos;
}

namespace {

// The index just past a quoted name opened at f[i] ('' stays inside), or npos.
std::size_t QuotedEnd(std::string_view f, std::size_t i, char quote)
{
    // For 'It''s'!A1 the doubled quote is skipped and the result points at the "!"; an
    // unterminated name gives npos.
    for (std::size_t k = i + 1; k < f.size(); ++k) {
        if (f[k] != quote)
            continue;
        if (k + 1 < f.size() && f[k + 1] == quote) {
            ++k;
            continue;
        }
        return k + 1;
    }
    return std::string_view::npos;
}

// Compared after upper-casing the input, so "#n/a" is found too.
constexpr std::array<std::string_view, 15> kErrors
    = { "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA",
          "#SPILL!", "#CALC!", "#FIELD!", "#BLOCKED!", "#UNKNOWN!", "#CONNECT!", "#BUSY!" };

std::size_t ErrorLength(std::string_view rest)
{
    // Returns the length of the first listed error that the text starts with, or 0 when none
    // matches.
    for (std::string_view e : kErrors) {
        if (rest.size() < e.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < e.size() && same; ++k)
            same = std::toupper(static_cast<unsigned char>(rest[k])) == e[k];
        if (same)
            return e.size();
    }
    return 0;
}

// Extends a reference over ":" and further range sides ("A1:B2", "A:C", "Sheet1!1:3").
std::size_t ExtendRange(std::string_view f, std::size_t k)
{
    // Each ":" must be followed by a word that is itself a range side: "A1:B2:C3" is taken whole,
    // while in "A1:Total" the ":" is left for the operator branch.
    while (k < f.size() && f[k] == ':') {
        std::size_t next = WordEnd(f, k + 1);
        if (next == k + 1 || !IsRefPart(f.substr(k + 1, next - k - 1)))
            break;
        k = next;
    }
    return k;
}

// upper must already be upper case; only w is converted.
bool EqualsUpper(std::string_view w, std::string_view upper)
{
    if (w.size() != upper.size())
        return false;
    for (std::size_t k = 0; k < w.size(); ++k)
        if (std::toupper(static_cast<unsigned char>(w[k])) != upper[k])
            return false;
    return true;
}

// After a sheet prefix's "!" at f[bang]: the reference or name it qualifies.
Token ReadBody(std::string_view f, std::size_t start, std::size_t bang)
{
    // The token spans from the prefix's first character through the body, and prefixLength
    // excludes the "!", so the prefix text can be cut out again.
    Token t;
    t.start = start;
    t.prefixLength = bang - start;
    std::size_t b = bang + 1;
    // An error after the prefix ("Sheet1!#REF!") is a reference; an unknown "#" takes one
    // character.
    if (b < f.size() && f[b] == '#') {
        std::size_t len = ErrorLength(f.substr(b));
        t.kind = TokenKind::Reference;
        t.end = b + (len ? len : 1);
        return t;
    }
    std::size_t k = WordEnd(f, b);
    // No word after the "!" gives an Other token ending just past the "!".
    if (k == b) {
        t.kind = TokenKind::Other;
        t.end = b;
        return t;
    }
    std::string_view first = f.substr(b, k - b);
    bool ref = IsRefPart(first);
    std::size_t extended = ExtendRange(f, k);
    // A lone column ("Sheet1!A") is a name; "Sheet1!A:A" and "Sheet1!A1" are references.
    bool column = ref && !IsDigit(first.back());
    if (ref && (!column || extended > k)) {
        t.kind = TokenKind::Reference;
        t.end = extended;
    } else {
        t.kind = TokenKind::Name;
        t.end = k;
    }
    return t;
}

} // namespace

std::vector<Token> Tokenize(std::string_view f)
{
    std::vector<Token> out;
    // Each token records only its kind and byte range; its text is cut from the formula later.
    auto push = [&](TokenKind kind, std::size_t start, std::size_t end) {
        Token t;
        t.kind = kind;
        t.start = start;
        t.end = end;
        out.push_back(t);
    };
    std::size_t i = 0;
    const std::size_t n = f.size();
    while (i < n) {
        char c = f[i];
        // A run of spaces, tabs and line breaks becomes one Whitespace token.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            std::size_t k = i;
            while (k < n && (f[k] == ' ' || f[k] == '\t' || f[k] == '\r' || f[k] == '\n'))
                ++k;
            push(TokenKind::Whitespace, i, k);
            i = k;
            continue;
        }
        if (c == '"') {
            // An unterminated string becomes an Other token reaching the end, which makes
            // PassesTextThrough answer false.
            std::size_t k = QuotedEnd(f, i, '"');
            push(k == std::string_view::npos ? TokenKind::Other : TokenKind::String, i,
                k == std::string_view::npos ? n : k);
            i = k == std::string_view::npos ? n : k;
            continue;
        }
        if (c == '\'') {
            std::size_t k = QuotedEnd(f, i, '\'');
            // A quoted name is a sheet prefix only when "!" follows it directly; otherwise it is
            // an Other token.
            if (k != std::string_view::npos && k < n && f[k] == '!') {
                Token t = ReadBody(f, i, k);
                out.push_back(t);
                i = t.end;
            } else {
                std::size_t end = k == std::string_view::npos ? n : k;
                push(TokenKind::Other, i, end);
                i = end;
            }
            continue;
        }
        if (c == '[') {
            std::size_t end = MatchBracket(f, i);
            // An unclosed bracket swallows the rest of the formula and ends the scan.
            if (end == std::string_view::npos) {
                push(TokenKind::Other, i, n);
                break;
            }
            // "[1]Data!A1", "[1]!Name", "'[1]Data'!A1" is taken by the quote branch.
            std::size_t bang = std::string_view::npos;
            // The "!" may follow the bracket ("[1]!Name"), a sheet name ("[1]Data!A1") or a sheet
            // range ("[1]Jan:Mar!A1"); with none, the bracket is a structured reference such as
            // "[@Qty]".
            if (end < n && f[end] == '!') {
                bang = end;
            } else {
                std::size_t k = WordEnd(f, end);
                if (k > end && k < n && f[k] == ':') {
                    std::size_t k2 = WordEnd(f, k + 1);
                    if (k2 > k + 1 && k2 < n && f[k2] == '!')
                        k = k2;
                }
                if (k > end && k < n && f[k] == '!')
                    bang = k;
            }
            if (bang != std::string_view::npos) {
                Token t = ReadBody(f, i, bang);
                out.push_back(t);
                i = t.end;
            } else {
                push(TokenKind::StructuredRef, i, end);
                i = end;
            }
            continue;
        }
        if (c == '#') {
            std::size_t len = ErrorLength(f.substr(i));
            push(len ? TokenKind::Error : TokenKind::Other, i, i + (len ? len : 1));
            i += len ? len : 1;
            continue;
        }
        // A number may start with a dot only when a digit follows, as in ".5".
        if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(f[i + 1]))) {
            std::size_t k = i;
            while (k < n && IsDigit(f[k]))
                ++k;
            // Digits followed by ":" and another row side ("1:3") form a row range; a number
            // starting with "." never does.
            if (k < n && f[k] == ':' && c != '.') {
                std::size_t extended = ExtendRange(f, k);
                if (extended > k) {
                    push(TokenKind::Reference, i, extended);
                    i = extended;
                    continue;
                }
            }
            if (k < n && f[k] == '.') {
                ++k;
                while (k < n && IsDigit(f[k]))
                    ++k;
            }
            // The exponent is taken only with digits after it, so "1.5E-3" is one number while in
            // "2E" the "E" is left to start a word.
            if (k < n && (f[k] == 'E' || f[k] == 'e')) {
                std::size_t e = k + 1;
                if (e < n && (f[e] == '+' || f[e] == '-'))
                    ++e;
                if (e < n && IsDigit(f[e])) {
                    while (e < n && IsDigit(f[e]))
                        ++e;
                    k = e;
                }
            }
            push(TokenKind::Number, i, k);
            i = k;
            continue;
        }
        if (IsWordStart(c)) {
            std::size_t k = WordEnd(f, i);
            // A word directly before "!" is a sheet prefix, handled as after a quoted name.
            if (k < n && f[k] == '!') {
                Token t = ReadBody(f, i, k);
                out.push_back(t);
                i = t.end;
                continue;
            }
            if (k < n && f[k] == ':') {
                // "Jan:Mar!B2", a range of sheets.
                std::size_t k2 = WordEnd(f, k + 1);
                if (k2 > k + 1 && k2 < n && f[k2] == '!') {
                    Token t = ReadBody(f, i, k2);
                    out.push_back(t);
                    i = t.end;
                    continue;
                }
            }
            // A name followed by a bracket, as in "Table1[Qty]", is one structured reference that
            // includes the bracket.
            if (k < n && f[k] == '[') {
                std::size_t end = MatchBracket(f, k);
                if (end != std::string_view::npos) {
                    push(TokenKind::StructuredRef, i, end);
                    i = end;
                    continue;
                }
            }
            // The Function token covers only the name; the "(" follows as its own Open token,
            // which TranslateLiterals uses to label its frame.
            if (k < n && f[k] == '(') {
                push(TokenKind::Function, i, k);
                i = k;
                continue;
            }
            std::string_view w = f.substr(i, k - i);
            // TRUE and FALSE in any case are booleans only here, after the "(" check, so TRUE()
            // stays a function.
            if (EqualsUpper(w, "TRUE") || EqualsUpper(w, "FALSE")) {
                push(TokenKind::Bool, i, k);
                i = k;
                continue;
            }
            // A cell or a range is a reference; letters alone without ":" fall through to Name, so
            // "A" alone is a name while "A:C" is a reference.
            if (IsRefPart(w)) {
                std::size_t extended = ExtendRange(f, k);
                bool column = !IsDigit(w.back());
                if (!column || extended > k) {
                    push(TokenKind::Reference, i, extended);
                    i = extended;
                    continue;
                }
            }
            push(TokenKind::Name, i, k);
            i = k;
            continue;
        }
        switch (c) {
        case '(':
            push(TokenKind::Open, i, i + 1);
            break;
        case ')':
            push(TokenKind::Close, i, i + 1);
            break;
        case '{':
            push(TokenKind::ArrayOpen, i, i + 1);
            break;
        case '}':
            push(TokenKind::ArrayClose, i, i + 1);
            break;
        case ',':
            push(TokenKind::Comma, i, i + 1);
            break;
        case ';':
            push(TokenKind::Semicolon, i, i + 1);
            break;
        case '<':
            // A two-character operator advances i once here and once more at the end of the loop.
            if (i + 1 < n && (f[i + 1] == '>' || f[i + 1] == '=')) {
                push(TokenKind::Operator, i, i + 2);
                ++i;
            } else {
                push(TokenKind::Operator, i, i + 1);
            }
            break;
        case '>':
            if (i + 1 < n && f[i + 1] == '=') {
                push(TokenKind::Operator, i, i + 2);
                ++i;
            } else {
                push(TokenKind::Operator, i, i + 1);
            }
            break;
        case '+':
        case '-':
        case '*':
        case '/':
        case '^':
        case '&':
        case '=':
        case '%':
        // A ":" reaches here only when it did not extend a range, as in "A1:Total".
        case ':':
        case '@':
            push(TokenKind::Operator, i, i + 1);
            break;
        default: {
            // One stray character; a UTF-8 sequence is taken whole by the word branch.
            push(TokenKind::Other, i, i + 1);
            break;
        }
        }
        ++i;
    }
    return out;
}

std::string StringValue(std::string_view literal)
{
    std::string out;
    // The first and last characters are dropped as the enclosing quotes, and each doubled quote
    // inside becomes one: the literal "Say ""hi""" gives Say "hi". Anything shorter than two
    // characters gives an empty text.
    if (literal.size() < 2)
        return out;
    std::string_view inner = literal.substr(1, literal.size() - 2);
    out.reserve(inner.size());
    for (std::size_t k = 0; k < inner.size(); ++k) {
        out += inner[k];
        if (inner[k] == '"' && k + 1 < inner.size() && inner[k + 1] == '"')
            ++k;
    }
    return out;
}

// The inverse of StringValue: each quote is doubled and the result is enclosed in quotes.
std::string QuoteString(std::string_view value)
{
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    for (char c : value) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string FunctionName(std::string_view token)
{
    // "_xlfn._xlws.FILTER": the prefixes can stack.
    for (bool again = true; again;) {
        again = false;
        for (std::string_view prefix : { "_XLFN.", "_XLWS.", "_XLL." }) {
            // A prefix is removed, in any letter case, only when something follows it, and the
            // passes repeat until none matches, so "_xlfn._xlws.filter" gives "FILTER".
            if (token.size() > prefix.size()
                && EqualsUpper(token.substr(0, prefix.size()), prefix)) {
                token.remove_prefix(prefix.size());
                again = true;
            }
        }
    }
    std::string out(token);
    for (char& ch : out)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return out;
}

std::optional<SheetPrefix> ParseSheetPrefix(std::string_view prefix)
{
    SheetPrefix out;
    if (prefix.empty())
        return std::nullopt;
    std::string body;
    // A quoted prefix must end with a quote, and each apostrophe inside must be doubled; "'a'b'"
    // fails.
    if (prefix.front() == '\'') {
        if (prefix.size() < 2 || prefix.back() != '\'')
            return std::nullopt;
        std::string_view inner = prefix.substr(1, prefix.size() - 2);
        for (std::size_t k = 0; k < inner.size(); ++k) {
            if (inner[k] == '\'') {
                if (k + 1 >= inner.size() || inner[k + 1] != '\'')
                    return std::nullopt;
                ++k;
            }
            body += inner[k];
        }
    } else {
        body.assign(prefix);
    }
    // A leading "[...]" is kept with its brackets as the book, so "'[1]Jan:Mar'" gives book "[1]",
    // first "Jan" and last "Mar".
    if (!body.empty() && body.front() == '[') {
        std::size_t close = body.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        out.book = body.substr(0, close + 1);
        body.erase(0, close + 1);
    }
    // A sheet name cannot hold ":", so the first one separates a range of sheets.
    std::size_t colon = body.find(':');
    if (colon != std::string::npos) {
        out.first = body.substr(0, colon);
        out.last = body.substr(colon + 1);
        // A range needs a last side; an empty first side is accepted only when a book is given, as
        // in "[1]" before "!Name".
        if (out.last.empty())
            return std::nullopt;
    } else {
        out.first = body;
    }
    if (out.first.empty() && out.book.empty())
        return std::nullopt;
    return out;
}

bool SheetNameNeedsQuotes(std::string_view name)
{
    // Names that start with a digit or a dot, or that hold anything but ASCII letters, digits, "_"
    // and ".", need quotes; so do names that would read as an A1 reference or a boolean, such as
    // "B", "XFD1" or "true".
    if (name.empty() || IsDigit(name.front()) || name.front() == '.')
        return true;
    for (char c : name)
        if (!(IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '.'))
            return true;
    if (IsRefPart(name) || EqualsUpper(name, "TRUE") || EqualsUpper(name, "FALSE"))
        return true;
    // R1C1-style names ("R2C3", "R", "C12") read as references in that notation.
    std::size_t k = 0;
    auto digits = [&] {
        while (k < name.size() && IsDigit(name[k]))
            ++k;
    };
    // An optional R with digits, then an optional C with digits, covering the whole name means
    // R1C1 notation could read it, so "R", "C12", "RC" and "r2c3" all need quotes.
    if (k < name.size() && (name[k] == 'R' || name[k] == 'r')) {
        ++k;
        digits();
    }
    if (k < name.size() && (name[k] == 'C' || name[k] == 'c')) {
        ++k;
        digits();
    }
    return k == name.size();
}

std::string WriteSheetPrefix(const SheetPrefix& prefix)
{
    // The quote decision looks at the sheet names alone, but the whole body, book included, goes
    // inside the quotes with apostrophes doubled: book "[1]" and first "My Data" give "'[1]My
    // Data'".
    std::string body = prefix.book + prefix.first;
    if (!prefix.last.empty())
        body += ":" + prefix.last;
    if (prefix.first.empty())
        return prefix.book; // "[1]" before "!Name", a workbook-level name of another book
    bool quote = SheetNameNeedsQuotes(prefix.first)
        || (!prefix.last.empty() && SheetNameNeedsQuotes(prefix.last));
    if (!quote)
        return body;
    std::string out = "'";
    for (char c : body) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    out += '\'';
    return out;
}

} // namespace tavrello::workbook::formula
