#pragma once
// Formula text as a workbook part stores it ("SUM(Sheet1!A1:A5)", "IF(B2=\"Paid\",1,0)",
// "'Q1 Sales'!$B$2", "Sales[[#This Row],[Amount]]"), cut into tokens that keep their
// byte spans, so that a caller can replace a few of them and copy the rest as it was.
// The stored form is the one the file format fixes whatever the user's language:
// English function names (new ones carry "_xlfn."), "," between arguments, "." as
// the decimal mark. Tokenizing never fails: text it cannot place becomes Other
// tokens, and joining the tokens' texts gives the formula back.
// Internal to the component.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrello::workbook::formula {

enum class TokenKind {
    Whitespace, // blanks and line breaks (a blank between references is also the intersection)
    String, // a string literal, quotes included: "Paid", "say ""hi"""
    Number, // 12, 1.5, 2E-3
    Bool, // TRUE, FALSE
    Error, // #N/A, #REF!, #DIV/0!
    Reference, // A1, $A$1:$B$9, A:C, 3:5, Sheet1!A1, 'My Sheet'!B2, [1]Data!C3
    Name, // a defined name or other identifier, possibly sheet-qualified (Sheet1!Rate)
    Function, // a function name; the "(" that follows is its own token
    StructuredRef, // Sales[Amount], Sales[[#Headers],[Q1]:[Q4]], [@Amount]
    Open, // "(" of a function call or a group
    Close, // ")"
    ArrayOpen, // "{"
    ArrayClose, // "}"
    Comma, // "," between arguments, array columns, or the union of references
    Semicolon, // ";" between array rows
    Operator, // + - * / ^ & = <> < > <= >= % : @
    Other, // anything not placed (an unclosed quote, a stray character)
};

struct Token {
    TokenKind kind = TokenKind::Other;
    std::size_t start = 0, end = 0; // the token's bytes in the formula
    // For a Reference or Name with a sheet prefix: the length of the prefix
    // before its "!" ("'My Sheet'" in "'My Sheet'!B2"); 0 when it has none.
    std::size_t prefixLength = 0;

    std::string_view Text(std::string_view formula) const
    {
        return formula.substr(start, end - start);
    }
    bool HasSheetPrefix() const { return prefixLength != 0; }
    // The prefix as written, quotes included, without the "!".
    std::string_view Prefix(std::string_view formula) const
    {
        return formula.substr(start, prefixLength);
    }
    // What follows the "!" (or the whole token when it has no prefix).
    std::string_view Body(std::string_view formula) const
    {
        std::size_t skip = prefixLength ? prefixLength + 1 : 0;
        return formula.substr(start + skip, end - start - skip);
    }
};

// Cuts a formula (without its leading "=") into tokens, in order, covering every byte.
std::vector<Token> Tokenize(std::string_view formula);

// The value of a String token: the quotes taken off, doubled quotes made single.
std::string StringValue(std::string_view literal);
// A String token for `value`: quoted, with its quotes doubled.
std::string QuoteString(std::string_view value);

// A function's name as the formula language knows it: upper case, without the
// "_xlfn." / "_xlws." / "_xll." prefixes of the stored form ("_xlfn.XLOOKUP" gives
// "XLOOKUP").
std::string FunctionName(std::string_view token);

// The sheet part of a reference: "Sheet1", "'Q1 Sales'", "Jan:Mar" (a range of
// sheets), "'Jan 1:Mar 1'", "[1]Data" (another workbook, by its number in the
// workbook's external links).
struct SheetPrefix {
    std::string book; // "[1]" as written, or empty for this workbook
    std::string first; // the sheet's name, unquoted
    std::string last; // the last sheet of a range of sheets, or empty
};
std::optional<SheetPrefix> ParseSheetPrefix(std::string_view prefix);
// The prefix written back, quoted when a name needs it.
std::string WriteSheetPrefix(const SheetPrefix& prefix);
// True when a sheet name must be quoted in a reference: anything but ASCII letters,
// digits, "_" and ".", a leading digit, or a name that reads as a cell reference
// (quoting is always allowed, so the test leans to quoting).
bool SheetNameNeedsQuotes(std::string_view name);

// The index just past the bracket group opened at f[i] (nesting, with ' escaping the
// next character), or npos when it is not closed.
std::size_t MatchBracket(std::string_view f, std::size_t i);

} // namespace tavrello::workbook::formula
