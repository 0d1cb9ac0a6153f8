#pragma once
// The texts a reader of a workbook sees besides its cells: sheet names, comments
// and notes, text boxes and shapes, chart titles and labels, headers and footers,
// data-validation messages and list items, and the formatted runs of rich cells.
// Workbook::ReaderTexts lists them by kind; Workbook::SetReaderText writes one back
// (Workbook.h). Sheet names are changed with Workbook::RenameSheet, which keeps
// every reference to the sheet working.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrello::workbook {

enum class TextKind {
    SheetName,
    Comment, // legacy comments (notes) and threaded comments
    Shape, // text boxes and shapes of drawings
    Chart, // chart titles, axis titles, literal series names
    HeaderFooter, // the literal text of headers and footers; their & codes stay
    Validation, // data-validation titles, prompts, error messages, literal list items
    RichCell, // cells whose text has formatted runs
};
inline constexpr TextKind kAllTextKinds[]
    = { TextKind::SheetName, TextKind::Comment, TextKind::Shape, TextKind::Chart,
          TextKind::HeaderFooter, TextKind::Validation, TextKind::RichCell };

// "sheet names", "comments", "shapes", "chart texts", "headers and footers",
// "validation texts", "rich cells".
const char* TextKindName(TextKind kind);

// One formatted run of a text. Read: `text` and the run's own position in `source`.
// Written: `source` says whose formatting the text takes (a position of the runs as
// read); a source out of range takes the last run's.
struct TextRun {
    std::string text; // UTF-8
    int source = 0;
};

struct ReaderText {
    TextKind kind = TextKind::SheetName;
    int sheetIndex = -1; // the sheet it belongs to, in Workbook::Sheets()
    std::string where; // for messages: "the comment on 'Data'!B2"
    int row = 0, column = 0; // the cell a rich cell or a comment belongs to; 0 for none
    std::vector<TextRun> runs; // one run for a text without formatting
    // True when the runs carry formatting worth keeping (more than one run).
    bool Formatted() const { return runs.size() > 1; }
    std::string Text() const
    {
        std::string out;
        for (const TextRun& r : runs)
            out += r.text;
        return out;
    }
};

// A sheet name that the application accepts, made from `wanted`: the characters
// [ ] : * ? / \ and control characters replaced by "_", apostrophes and blanks cut
// from both ends, at most 31 characters. Empty when nothing valid is left (an
// empty text, the reserved name "History").
std::string ValidSheetName(std::string_view wanted);

// Rewrites the references to the sheet `oldName` in a formula's text so that they
// name `newName` (quoted where it needs to be): "Old!A1", "'Old Name'!A1:B2",
// 3-D references "Old:Other!A1". Names compare ignoring letter case; string
// literals, structured references and references into other workbooks ("[1]Old!A1")
// are left alone. nullopt when nothing changed.
std::optional<std::string> RenameSheetReferences(
    std::string_view formula, std::string_view oldName, std::string_view newName);

} // namespace tavrello::workbook
