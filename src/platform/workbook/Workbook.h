#pragma once
// The workbook component: opens an Office Open XML workbook (.xlsx, .xlsm, .xltx,
// .xltm, told apart by the main part's content type), reads its sheets and cells,
// writes cell texts and saves the package back, rewriting only the parts that
// changed and copying every other entry's compressed bytes as they were.
//
// Ownership: a Workbook owns everything it hands out. A Worksheet reference stays
// valid for the life of its Workbook. The file is read whole at Open and is not
// kept open; Save writes a temporary file beside the target and renames it over
// the target, so the original is never left half written.
//
// Failures: every operation that can fail throws tavrello::Failure whose
// description says, for a user, what went wrong and what to do (which file,
// which part, which line or cell). A failed write or save leaves the workbook and
// the file on disk as they were. Nothing is logged.
//
// Threads: none of its own, unless SetSaveOnTwoThreads is turned on. A Workbook and its
// sheets are used from one thread at a time; what they do on a second thread is theirs.
#include "platform/Failure.h"
#include "platform/workbook/CellAddress.h"
#include "platform/workbook/ReaderTexts.h"
#include "platform/workbook/Translations.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrello::workbook {

// The kind of package, from the content type of its workbook part.
enum class PackageKind {
    Workbook, // .xlsx
    MacroWorkbook, // .xlsm
    Template, // .xltx
    MacroTemplate, // .xltm
};

// The usual file extension of a kind, with the dot: ".xlsx", ".xlsm", ".xltx", ".xltm".
const char* DefaultExtension(PackageKind kind);

enum class SheetKind { Worksheet, Chartsheet, Dialogsheet, Macrosheet };
enum class SheetState { Visible, Hidden, VeryHidden };

struct SheetInfo {
    std::string name;
    SheetKind kind = SheetKind::Worksheet;
    SheetState state = SheetState::Visible;
};

// What a stored cell holds. A formula cell's kind is the kind of its cached result.
enum class CellKind {
    Empty, // nothing stored here, or a stored cell without a value (formatted only)
    SharedString, // t="s": a shared string, plain or rich
    InlineString, // t="inlineStr"
    FormulaString, // t="str": the text result of a formula (text itself without one)
    Number,
    Boolean,
    Error,
    Date, // t="d": an ISO 8601 date and time
};

struct CellInfo {
    int row = 0;
    int column = 0;
    CellKind kind = CellKind::Empty;
    bool stored = false; // the sheet stores a cell at this position
    bool formula = false; // the cell holds a formula
    bool rich = false; // a shared string with formatted runs
    // The cell holds a text constant: a shared, inline or rich string that no
    // formula computes. Only these are translated.
    bool textConstant = false;
};

// The longest text a cell holds, in UTF-16 code units.
inline constexpr std::size_t kMaxCellTextUnits = 32767;

// Saving checks every rewritten part with a separate XML parser and compresses it. With
// `on`, that work goes on a second thread beside the making of the next part, and a
// workbook opened has its worksheets read on that thread, the last first, while this one
// reads them from the first on. Off unless turned on (the window program works on one
// thread; the batch program turns it on).
void SetSaveOnTwoThreads(bool on);

class Workbook;
class SheetReader;

// One worksheet of an open workbook. Reads are cheap: a lookup by position is a
// binary search over the stored cells, and the sheet's XML is never held as a tree.
class Worksheet {
public:
    ~Worksheet();
    Worksheet(const Worksheet&) = delete;
    Worksheet& operator=(const Worksheet&) = delete;

    const std::string& Name() const;
    // The position of this sheet in Workbook::Sheets().
    int SheetIndex() const;

    // The block of every stored cell, formatted empty ones included (the sheet's
    // own dimension element is not trusted). A sheet that stores no cell gives A1.
    CellBlock UsedRange() const;
    bool HasStoredCells() const;
    std::size_t StoredCellCount() const;

    // The positions of the stored cells in row order (rows from the top, columns
    // from the left), optionally only those inside `within`. Empty positions are
    // never listed. The list is a snapshot: writing a cell does not change it.
    CellPositions StoredCells() const;
    CellPositions StoredCells(const CellBlock& within) const;
    // The first stored cell after `after` in row order ({0, 0} for the first of
    // the sheet); nullopt past the last.
    std::optional<CellPosition> NextStoredCell(CellPosition after) const;

    // What the cell at (row, column) holds. An empty position gives kind Empty
    // and stored false. Throws for a position outside A1:XFD1048576.
    CellInfo Info(int row, int column) const;

    // The displayed text: strings as they are, TRUE/FALSE, error values as
    // written, numbers and dates through the cell's number format. "" for empty.
    std::string Text(int row, int column) const;

    // The stored value as text: strings as they are, numbers in their shortest
    // form with up to 15 significant digits ("1234.5", "1E+20"), "True"/"False",
    // error values as written ("#N/A"), dates as stored. A formula cell gives its
    // cached result. "" for empty.
    std::string Value(int row, int column) const;

    bool IsTextConstant(int row, int column) const;

    // Gives each stored cell that holds a text constant (as IsTextConstant), in row
    // order and optionally only inside `within`, to `take` with its text as Value
    // gives it (valid during the call: shared and inline strings are not copied) and
    // whether it is a shared string with formatted runs, and for a shared string its index
    // in the workbook's shared strings (-1 for any other cell): cells with one index hold
    // one text.
    void ForEachTextConstant(const std::function<void(const CellPosition& at, std::string_view text,
                                 bool rich, std::ptrdiff_t shared)>& take,
        const CellBlock* within = nullptr) const;

    // Makes the cell a text cell holding `text` (UTF-8), keeping its style. The
    // text goes into a new shared string, or into the cell's own one when no other
    // cell uses it (a string other cells share is never edited); a formula in the
    // cell is removed (and with it the workbook's calculation chain, which the
    // application rebuilds). The first write reads every worksheet, to count who
    // uses which shared string. When
    // the cell is a table's header cell, the table column is renamed and every
    // structured reference to it follows; the column name (and so the cell's
    // text) gets " 2", " 3" ... when another column of the table has the name.
    // Throws, changing nothing, for text that is not UTF-8, longer than
    // kMaxCellTextUnits UTF-16 units, a position outside the sheet, a cell of a
    // multi-cell array formula, or the first cell of a shared formula.
    void SetValue(int row, int column, std::string_view text);

private:
    friend class Workbook;
    friend class SheetReader; // reads sheets on a second thread
    struct Data;
    explicit Worksheet(std::unique_ptr<Data> data);
    std::unique_ptr<Data> d_;
};

// What a workbook is opened for.
enum class OpenMode {
    Full,
    // Only to list its texts (a dry run counts them): every part is read and checked as
    // in Full, and fails the same, but a worksheet keeps no index of the cells that hold
    // no text constant. Its ForEachTextConstant and the workbook's Sheets and
    // ReaderTexts give what they give in Full; every other question about cells sees the
    // text cells alone, and writing, renaming, following translations and saving throw.
    TextsOnly,
};

class Workbook {
public:
    // Opens the workbook at `path`. Throws tavrello::Failure when the file cannot
    // be read or is not a workbook this component opens (naming what it is: a
    // legacy .xls, a password-protected workbook, an .xlsb or .ods, a web page,
    // a damaged package with the part and line at fault). On two threads (SetSaveOnTwoThreads)
    // one worksheet is read during the open: the first, or with `activeFirst` the active
    // sheet, whichever the caller asks for first.
    static std::unique_ptr<Workbook> Open(
        const std::string& path, OpenMode mode = OpenMode::Full, bool activeFirst = false);

    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // The file the workbook was opened from or last saved as.
    const std::string& Path() const;
    // The file name alone ("Book1.xlsx").
    std::string Name() const;
    PackageKind Kind() const;

    // Every sheet in tab order.
    const std::vector<SheetInfo>& Sheets() const;
    // The positions in Sheets() of the worksheets, in tab order.
    std::vector<int> WorksheetIndices() const;
    // The position in Sheets() of the sheet whose tab is active.
    int ActiveSheetIndex() const;
    // The position in Sheets() of the sheet called `name` (letter case ignored),
    // -1 when there is none.
    int FindSheet(std::string_view name) const;

    // The worksheet at `sheetIndex` in Sheets(), read on first use. Throws when
    // the index is out of range, the sheet is not a worksheet (a chart sheet), or
    // its part is damaged.
    Worksheet& GetWorksheet(int sheetIndex);
    Worksheet& ActiveWorksheet() { return GetWorksheet(ActiveSheetIndex()); }

    // The texts of one kind besides the cells (ReaderTexts.h), in tab order of
    // their sheets. The list is made once; later calls give it again with the
    // texts written since. Throws when a part that holds them is damaged.
    std::vector<ReaderText> ReaderTexts(TextKind kind);
    // Writes the text at `index` of ReaderTexts(kind) back, each run with the
    // formatting of the run its `source` names. Throws, changing nothing, when the
    // place cannot hold the text (too long, a character it cannot hold, a sheet
    // name that cannot be made valid); the description says why.
    void SetReaderText(TextKind kind, std::size_t index, const std::vector<TextRun>& runs);

    // Gives the sheet at `sheetIndex` the name ValidSheetName(wanted), made unique
    // (letter case ignored) with " (2)", " (3)"..., and updates every reference to
    // it: formulas of every sheet, defined names (print titles and areas among
    // them), tables, conditional formats, data validation, hyperlinks, chart
    // series, pivot cache sources. Returns the name given. Throws, changing
    // nothing, when no valid name can be made of `wanted`.
    std::string RenameSheet(int sheetIndex, std::string_view wanted);

    // True when a cell was written since the workbook was opened or last saved.
    bool IsModified() const;

    // Brings what depends on the translated cells in line with the run's
    // translations, so that the workbook computes the same numbers: string
    // literals in formulas (cells, defined names, table formulas, conditional
    // formats, data validation), pivot caches over translated cells with their
    // pivot tables, chart string caches and cached text results of formulas.
    // Every worksheet is read. When the table holds a translation and the
    // workbook has formulas, it is marked to be recalculated when next opened,
    // since cached results of formulas over translated cells are stale. Throws
    // tavrello::Failure when a part is damaged; parts already changed stay
    // changed in memory (nothing is saved).
    TranslationFollowUp FollowTranslations(const TranslationTable& table);

    // Writes the workbook over Path(), keeping the file's permissions.
    void Save();

    // Answers whether an existing file may be replaced. It gets the question to
    // put to the user ("A file named 'NAME' already exists in this location. Do
    // you want to replace it?") and the full path; true replaces the file.
    using ConfirmOverwrite
        = std::function<bool(const std::string& question, const std::string& path)>;

    // Writes the workbook to `path`, which becomes Path(). When a file is there
    // already, `confirmOverwrite` is asked first (an empty function counts as No);
    // No throws a Failure and writes nothing. A name ending in another package
    // kind's extension (an .xlsm workbook as ".xlsx") is refused, since the
    // result would not open. The new file gets the permissions of the file it
    // replaces, or the usual ones for a new file.
    void SaveAs(const std::string& path, const ConfirmOverwrite& confirmOverwrite);

private:
    struct Data;
    Workbook();
    static Worksheet::Data& GetWorksheetData(Data& d, int sheetIndex);
    std::unique_ptr<Data> d_;
    friend class Worksheet;
};

} // namespace tavrello::workbook
