/*
 * Rewrites the string literals of a formula against a translation table, and judges whether a
 * formula's text result only passes text through. TranslateLiterals walks the tokens from Tokenize
 * and keeps a stack of Frame entries that records, for each open bracket, its function and the
 * argument being read. It hands each string literal, with that stack, to Rewriter::Literal.
 * Literal skips literals that any enclosing function reads as code, lets the innermost function
 * pick case handling and the literal's role, and sends wildcard criteria to Pattern, which checks
 * them against every table entry with WildcardMatch. Each outcome is counted in the caller's
 * TranslationFollowUp.
 */
#include "platform/workbook/FormulaLiterals.h"

#include "platform/workbook/FormulaTokens.h"
#include "platform/workbook/XmlText.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tavrello::workbook::formula {

namespace {

// Marks a row whose function reads every argument as code; the -2 entries below fill unused slots
// and never equal an argument index, which starts at 0 and only grows.
constexpr int kAll = -1;

// Up to three zero-based argument positions of one function that hold code; a function whose every
// argument is code uses kAll.
struct CodeArgs {
    std::string_view function;
    int args[3];
};

// Arguments that the function reads as code rather than as text to compare or
// show: formats, references, type names, units, dates, patterns, addresses.
constexpr CodeArgs kCodeArgs[] = {
    { "TEXT", { 1, -2, -2 } },
    { "INDIRECT", { 0, -2, -2 } },
    { "ADDRESS", { 4, -2, -2 } },
    { "HYPERLINK", { 0, -2, -2 } },
    { "CELL", { 0, -2, -2 } },
    { "INFO", { 0, -2, -2 } },
    { "SHEET", { 0, -2, -2 } },
    { "SHEETS", { 0, -2, -2 } },
    { "DATEVALUE", { 0, -2, -2 } },
    { "TIMEVALUE", { 0, -2, -2 } },
    { "VALUE", { 0, -2, -2 } },
    { "NUMBERVALUE", { kAll, -2, -2 } },
    { "DATEDIF", { 2, -2, -2 } },
    { "WORKDAY.INTL", { 2, -2, -2 } },
    { "NETWORKDAYS.INTL", { 2, -2, -2 } },
    { "CONVERT", { 1, 2, -2 } },
    { "DECIMAL", { 0, -2, -2 } },
    { "ARABIC", { 0, -2, -2 } },
    { "COMPLEX", { 2, -2, -2 } },
    { "WEBSERVICE", { kAll, -2, -2 } },
    { "ENCODEURL", { kAll, -2, -2 } },
    { "FILTERXML", { 1, -2, -2 } },
    { "IMAGE", { 0, -2, -2 } },
    { "RTD", { kAll, -2, -2 } },
    { "CALL", { kAll, -2, -2 } },
    { "REGISTER.ID", { kAll, -2, -2 } },
    { "EVALUATE", { kAll, -2, -2 } },
    { "STOCKHISTORY", { kAll, -2, -2 } },
    { "TRANSLATE", { 1, 2, -2 } },
    { "REGEXTEST", { 1, -2, -2 } },
    { "REGEXEXTRACT", { 1, -2, -2 } },
    { "REGEXREPLACE", { 1, 2, -2 } },
};

// Prefix families are checked first (rfind at 0 tests for a prefix); otherwise the first row
// naming the function decides. TEXT with arg 1, its format, gives true, and with arg 0 gives
// false; a function absent from the table gives false.
bool IsCodeArg(std::string_view function, int arg)
{
    // Number-base and complex-number conversions read their texts as numbers;
    // the cube functions read connection names and member expressions.
    if (function.rfind("CUBE", 0) == 0 || function.rfind("IM", 0) == 0)
        return true;
    for (std::string_view base : { "BIN2", "OCT2", "DEC2", "HEX2" })
        if (function.rfind(base, 0) == 0)
            return true;
    for (const CodeArgs& c : kCodeArgs) {
        if (c.function != function)
            continue;
        for (int a : c.args)
            if (a == kAll || a == arg)
                return true;
        return false;
    }
    return false;
}

// Functions that compare their texts with letter case: a literal there follows
// only the text it equals exactly.
bool IsCaseSensitive(std::string_view function)
{
    for (std::string_view f :
        { "EXACT", "FIND", "FINDB", "SUBSTITUTE", "TEXTBEFORE", "TEXTAFTER", "TEXTSPLIT" })
        if (f == function)
            return true;
    return false;
}

// Plain literals are translated only when the whole text equals a table entry; a Criterion may
// start with a comparison operator and hold wildcards; a Pattern may hold wildcards but no
// operator.
enum class Role { Plain, Criterion, Pattern };

// Criteria ("<>Paid", "App*") of the conditional aggregates, and the lookup values
// that may hold wildcards.
Role RoleOf(std::string_view function, int arg)
{
    // Positions are zero-based: COUNTIF(range, criterion) has its criterion at 1, COUNTIFS pairs
    // range and criterion so criteria sit at 1, 3, 5, and the SUMIFS group leads with the range to
    // aggregate so criteria sit at 2, 4, 6.
    if (function == "COUNTIF" || function == "SUMIF" || function == "AVERAGEIF")
        return arg == 1 ? Role::Criterion : Role::Plain;
    if (function == "COUNTIFS")
        return arg % 2 == 1 ? Role::Criterion : Role::Plain;
    if (function == "SUMIFS" || function == "AVERAGEIFS" || function == "MAXIFS"
        || function == "MINIFS")
        return arg >= 2 && arg % 2 == 0 ? Role::Criterion : Role::Plain;
    // Only the first argument, the value looked for, can be a pattern.
    if (function == "MATCH" || function == "VLOOKUP" || function == "HLOOKUP"
        || function == "XLOOKUP" || function == "XMATCH" || function == "SEARCH"
        || function == "SEARCHB")
        return arg == 0 ? Role::Pattern : Role::Plain;
    return Role::Plain;
}

// The escape "~" counts too, so a text holding it goes the wildcard way rather than through an
// exact lookup.
bool HasWildcard(std::string_view s) { return s.find_first_of("*?~") != std::string_view::npos; }

// Code points of a UTF-8 text, case-folded.
std::u32string Points(std::string_view text)
{
    std::string folded = xml::FoldCase(text);
    std::u32string out;
    for (std::size_t i = 0; i < folded.size();) {
        auto c = static_cast<unsigned char>(folded[i]);
        // The length comes from the lead byte alone, and the mask keeps its low 8 - (len + 1)
        // bits: for "é", bytes 0xC3 0xA9, len is 2, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 is 0xE9.
        // A sequence cut off at the end is stopped by the bound on k, and the outer loop then
        // ends.
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len && i + k < folded.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(folded[i + k]) & 0x3F);
        out += cp;
        i += len;
    }
    return out;
}

// One open bracket of the formula; arg counts the commas met at this level, so it is the
// zero-based argument being read. An array frame's commas separate elements and do not move arg.
struct Frame {
    std::string function; // empty for a group "(" or an array "{"
    int arg = 0;
    bool array = false;
};

// Holds references to the table and the counts, so both must outlive it; one instance serves every
// literal of a formula.
class Rewriter {
public:
    Rewriter(const TranslationTable& table, TranslationFollowUp& followUp)
        : table_(table)
        , followUp_(followUp)
    {
    }

    // The new literal for `value` at its place, or nullopt to keep it.
    std::optional<std::string> Literal(const std::string& value, const std::vector<Frame>& stack)
    {
        // Walks from the innermost bracket outward: inner becomes the nearest frame that belongs
        // to a function, and code turns true if any enclosing function reads its argument as code.
        // In INDIRECT(IF(x,"Jan","Feb")&"!A1") the month literals sit in IF's arguments, but
        // INDIRECT's argument 0 is code, so they are kept.
        const Frame* inner = nullptr;
        bool code = false;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
            if (it->function.empty())
                continue;
            if (!inner)
                inner = &*it;
            code = code || IsCodeArg(it->function, it->arg);
        }
        // With no enclosing function, or inside one not listed as case sensitive, lookups ignore
        // letter case.
        bool ignoreCase = !(inner && IsCaseSensitive(inner->function));
        Role role = inner ? RoleOf(inner->function, inner->arg) : Role::Plain;
        // Code is never rewritten; a literal the table would translate is only counted, so it can
        // be followed up.
        if (code) {
            if (table_.Find(value, true))
                ++followUp_.codeLiterals;
            return std::nullopt;
        }
        std::string op;
        std::string_view rest = value;
        if (role == Role::Criterion) {
            // Two-character operators are tried before their one-character prefixes, so "<>Paid"
            // yields op "<>" and rest "Paid" rather than "<" and ">Paid".
            for (std::string_view o : { "<>", ">=", "<=", "=", "<", ">" }) {
                if (rest.substr(0, o.size()) == o) {
                    op = o;
                    rest.remove_prefix(o.size());
                    break;
                }
            }
        }
        // An empty text, or a bare operator such as "<>" (any non-blank), has nothing to
        // translate.
        if (rest.empty())
            return std::nullopt;
        // A Plain literal is always looked up whole, wildcards included; a criterion or pattern
        // without wildcards is too, and keeps its operator in front of the translation.
        if (role == Role::Plain || !HasWildcard(rest)) {
            if (auto t = table_.Find(rest, ignoreCase)) {
                ++followUp_.literals;
                return op + *t;
            }
            if (table_.IsAmbiguous(rest, ignoreCase))
                ++followUp_.ambiguousLiterals;
            return std::nullopt;
        }
        return Pattern(op, rest);
    }

private:
    // "*Paid", "Paid*", "*Paid*": the core translated, the wildcards kept, when the
    // new pattern matches the translations of the very texts the old one matched.
    std::optional<std::string> Pattern(const std::string& op, std::string_view pattern)
    {
        // lead and tail bound the text between the leading and trailing stars. For "*Paid*" they
        // are 1 and 4, so core is "Paid" and the candidate is "*", its translation, then "*". A
        // text of stars alone has no core and is kept.
        std::size_t lead = pattern.find_first_not_of('*');
        std::size_t tail = pattern.find_last_not_of('*');
        if (lead == std::string_view::npos)
            return std::nullopt;
        std::string_view core = pattern.substr(lead, tail - lead + 1);
        // A "?", a "~" or an inner "*" in the core cannot be translated as one text, so the
        // pattern is kept.
        if (HasWildcard(core))
            return std::nullopt;
        auto t = table_.Find(core, true);
        if (!t)
            return std::nullopt;
        std::string candidate
            = std::string(pattern.substr(0, lead)) + *t + std::string(pattern.substr(tail + 1));
        // The candidate is accepted only if, for every entry, the old pattern matches the source
        // exactly when the new one matches its translation. One disagreement keeps the pattern, as
        // when "Paid*" matches "Paid late" but the translation of "Paid late" does not start with
        // the translation of "Paid".
        for (const auto& [source, translation] : table_.Entries()) {
            if (WildcardMatch(pattern, source) != WildcardMatch(candidate, translation)) {
                ++followUp_.keptPatterns;
                return std::nullopt;
            }
        }
        ++followUp_.literals;
        return op + candidate;
    }

    const TranslationTable& table_;
    TranslationFollowUp& followUp_;
};

// Functions whose text result is built or changed from their arguments.
bool BuildsText(std::string_view function)
{
    // Used by PassesTextThrough: any of these in a formula means its text result may differ from
    // its inputs. The prefix families below are the same ones IsCodeArg treats as code.
    static constexpr std::string_view kBuilders[] = { "CONCAT", "CONCATENATE", "TEXTJOIN", "LEFT",
        "LEFTB", "RIGHT", "RIGHTB", "MID", "MIDB", "UPPER", "LOWER", "PROPER", "TRIM", "CLEAN",
        "SUBSTITUTE", "REPLACE", "REPLACEB", "REPT", "TEXT", "FIXED", "DOLLAR", "BAHTTEXT", "CHAR",
        "UNICHAR", "TEXTBEFORE", "TEXTAFTER", "TEXTSPLIT", "ADDRESS", "CELL", "INFO", "FORMULATEXT",
        "ENCODEURL", "WEBSERVICE", "FILTERXML", "ARRAYTOTEXT", "VALUETOTEXT", "ROMAN", "BASE",
        "ASC", "JIS", "DBCS", "PHONETIC", "NUMBERSTRING", "TRANSLATE", "REGEXEXTRACT",
        "REGEXREPLACE", "GETPIVOTDATA", "LAMBDA", "LET", "MAP", "REDUCE", "SCAN", "MAKEARRAY",
        "BYROW", "BYCOL", "DETECTLANGUAGE", "RTD", "CALL", "EVALUATE", "INDIRECT" };
    if (function.rfind("CUBE", 0) == 0 || function.rfind("IM", 0) == 0)
        return true;
    for (std::string_view base : { "BIN2", "OCT2", "DEC2", "HEX2" })
        if (function.rfind(base, 0) == 0)
            return true;
    return std::find(std::begin(kBuilders), std::end(kBuilders), function) != std::end(kBuilders);
}

} // namespace

bool WildcardMatch(std::string_view patternText, std::string_view textText)
{
    // Both texts are compared as case-folded code points, so a "?" consumes one whole character
    // even where it spans several bytes.
    std::u32string p = Points(patternText), t = Points(textText);
    // Backtracking over the last "*", linear for the patterns criteria use.
    std::size_t pi = 0, ti = 0, star = std::u32string::npos, mark = 0;
    while (ti < t.size()) {
        // star remembers the last "*" seen and mark the text position matching last resumed from;
        // on a mismatch the star absorbs one more character and matching restarts after it. For
        // "a*c" against "abc": "a" matches, the star is noted at ti 1, "c" fails against "b", the
        // star takes "b", then "c" matches.
        if (pi < p.size() && p[pi] == U'*') {
            star = pi++;
            mark = ti;
            continue;
        }
        if (pi < p.size()) {
            char32_t want = p[pi];
            std::size_t step = 1;
            bool any = want == U'?';
            // A "~" escapes the next character, which then matches only itself, even "*" or "?"; a
            // "~" at the pattern's end matches a literal "~".
            if (want == U'~' && pi + 1 < p.size()) {
                want = p[pi + 1];
                step = 2;
                any = false;
            }
            if (any || want == t[ti]) {
                pi += step;
                ++ti;
                continue;
            }
        }
        if (star == std::u32string::npos)
            return false;
        pi = star + 1;
        ti = ++mark;
    }
    // Trailing stars match an empty rest, so "Paid*" matches "Paid".
    while (pi < p.size() && p[pi] == U'*')
        ++pi;
    return pi == p.size();
}

std::optional<std::string> TranslateLiterals(
    std::string_view formula, const TranslationTable& table, TranslationFollowUp& followUp)
{
    // A formula without a double quote has no string literal, so tokenizing is skipped.
    if (formula.find('"') == std::string_view::npos)
        return std::nullopt;
    std::vector<Token> tokens = Tokenize(formula);
    Rewriter rewriter(table, followUp);
    std::vector<Frame> stack;
    std::string pending; // a function name waiting for its "("
    std::string out;
    std::size_t copied = 0;
    bool changed = false;
    for (const Token& t : tokens) {
        switch (t.kind) {
        case TokenKind::Function:
            // The continue skips the clear below, so the name survives to the next token, which
            // Tokenize makes the "(" right after it.
            pending = FunctionName(t.Text(formula));
            continue;
        case TokenKind::Open:
            // A bracket with no name before it is a plain group, pushed with an empty function so
            // that Literal looks past it.
            stack.push_back({ pending, 0, false });
            break;
        case TokenKind::ArrayOpen:
            stack.push_back({ std::string(), 0, true });
            break;
        case TokenKind::Close:
        case TokenKind::ArrayClose:
            // An unmatched closing bracket is ignored rather than popped from an empty stack.
            if (!stack.empty())
                stack.pop_back();
            break;
        case TokenKind::Comma:
            if (!stack.empty() && !stack.back().array)
                ++stack.back().arg;
            break;
        case TokenKind::String: {
            auto replaced = rewriter.Literal(StringValue(t.Text(formula)), stack);
            if (replaced) {
                // The untouched text since the last replacement is copied as written, then the new
                // value is re-quoted with its quotes doubled.
                out.append(formula.substr(copied, t.start - copied));
                out += QuoteString(*replaced);
                copied = t.end;
                changed = true;
            }
            break;
        }
        default:
            break;
        }
        // Any token but a Function clears the pending name, so only a name directly followed by
        // "(" labels the frame.
        pending.clear();
    }
    // No literal was replaced, so the caller keeps the original formula.
    if (!changed)
        return std::nullopt;
    out.append(formula.substr(copied));
    return out;
}

bool PassesTextThrough(std::string_view formula)
{
    // Stops at the first token that can change text: a text-building function, the "&" operator
    // (an "&" inside a literal is a String token and does not count), a reference or name whose
    // prefix holds "[" as in "[1]Data!A1", or any token the tokenizer could not classify.
    for (const Token& t : Tokenize(formula)) {
        switch (t.kind) {
        case TokenKind::Function:
            if (BuildsText(FunctionName(t.Text(formula))))
                return false;
            break;
        case TokenKind::Operator:
            if (t.Text(formula) == "&")
                return false;
            break;
        case TokenKind::Reference:
        case TokenKind::Name:
            if (t.HasSheetPrefix() && t.Prefix(formula).find('[') != std::string_view::npos)
                return false; // another workbook
            break;
        case TokenKind::Other:
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace tavrello::workbook::formula
