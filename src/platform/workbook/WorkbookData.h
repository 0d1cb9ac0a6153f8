#pragma once
// The inside of Workbook and Worksheet, shared by their source files only.
//
// A worksheet part is held as its text plus a compact index of its stored cells
// (each cell's position, kind and where its element starts; 16 bytes a cell). What
// the index leaves out is read again from the text when it is needed: a cell's
// style, the end of its element and of its value. A cell that holds nothing (no
// value, formula or style) is not indexed at all; its row is marked, and the cell
// is looked for in the row's text when it is written. Reading a cell reads from the
// text; writing one records a replacement for its element. Saving copies the text
// with the replacements in place, so every byte of the part that no write touched
// stays as it was.
#include "platform/workbook/AtomicFile.h"
#include "platform/workbook/SharedStrings.h"
#include "platform/workbook/Styles.h"
#include "platform/workbook/Translations.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XmlPart.h"
#include "platform/workbook/ZipPackage.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrello::workbook::xml {
class Scanner;
}

namespace tavrello::workbook {

class SheetReader;

inline constexpr std::uint32_t kNoEdit = 0xFFFFFFFFu;

struct CellRec {
    enum Flags : std::uint8_t {
        Formula = 1, // holds an <f>
        NoRef = 2, // written without r
        New = 4, // added by a write; no element in the text
        Escaped = 8, // the <v> text holds escapes or markup to decode
        // Read as a shared-string cell without a formula; its edit keeps the index it had,
        // so that a save can give it back its own bytes (see FoldSharedStrings).
        WasShared = 16,
        OrigNoRef = 32,
        EmptyValue = 64, // its <v> holds nothing
        // A formula's cached text result replaced after reading: `value` is where its
        // length and text are in the inline pool.
        CachedInPool = 128,
    };
    std::uint32_t row = 0;
    std::uint16_t column = 0;
    std::uint8_t kind : 6 = 0; // CellKind
    // Its element is replaced: `start` is then the index of its CellEdit (or, `retyped`,
    // of its Retype), which holds where the element starts (see Worksheet::Data::StartOf).
    std::uint8_t edited : 1 = 0;
    std::uint8_t retyped : 1 = 0;
    std::uint8_t flags = 0;
    std::uint32_t start = 0; // where the <c> element starts in the text
    // SharedString: the index; InlineString: the offset of its length and text in the
    // inline pool; other kinds: where the <v> text starts.
    std::uint32_t value = 0;
};
static_assert(sizeof(CellRec) == 16);

struct RowRec {
    std::uint32_t start = 0, tagEnd = 0;
    std::uint32_t endTagStart = 0; // where its end tag starts; its tag's end when self-closing
    std::uint32_t row : 24 = 0;
    std::uint32_t selfClosing : 1 = 0;
    std::uint32_t noRef : 1 = 0;
    std::uint32_t rebuild : 1 = 0; // cells are added to it: written anew on save
    std::uint32_t hollow : 1 = 0; // holds cells that hold nothing, left out of the index
};

// A cell's replacement: where it lies in the edit arena, for a cell read as a
// shared-string cell the index it had, and where the cell's element starts in the text
// (the place its record holds this edit's index instead).
struct CellEdit {
    std::uint32_t offset = 0, length = 0;
    std::uint32_t originalShared = 0;
    std::uint32_t start = 0;
};

// The replacement of a cell written as a shared-string cell over its element as read:
// the element is the start tag in the text retyped, holding the cell's `value`, and is
// made when the part is written (WriteSharedString), so that rewriting many cells holds
// no text for them. As CellEdit, without a place in the arena.
struct Retype {
    std::uint32_t originalShared = 0;
    std::uint32_t start = 0;
};

struct TextEdit {
    std::size_t end = 0;
    std::string xml; // what replaces [start, end)
    std::string text; // the decoded text it stands for
};

struct Relationship {
    std::string id;
    std::string type;
    std::string target; // the part name, resolved; empty for an external target
    bool external = false;
};

struct TableInfo {
    std::unique_ptr<XmlPart> part;
    int sheetIndex = -1;
    std::string name;
    std::string displayName;
    CellBlock ref;
    int headerRows = 1;
    std::vector<std::string> columns; // names, decoded
    std::vector<pugi::xml_node> columnNodes;
};

struct Worksheet::Data {
    Workbook::Data* book = nullptr;
    int sheetIndex = 0;
    // Read for OpenMode::TextsOnly: `cells` holds the text constants alone, `rows` nothing.
    bool textsOnly = false;
    std::string part;
    std::string text; // the part as UTF-8
    TextEncoding encoding;
    std::string mainNs;
    std::vector<CellRec> cells; // sorted by row, then column
    std::vector<RowRec> rows; // in the order written
    // (row number, index in rows) sorted by number, when the rows are not written in the
    // order of their numbers (else empty: `rows` is in that order itself).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rowIndex;
    std::string inlinePool;
    std::string editArena;
    std::vector<CellEdit> edits;
    std::vector<Retype> retypes;
    std::map<std::size_t, TextEdit>
        textEdits; // formulas outside the cells (conditional formats, validation)
    std::string prefix; // the prefix of the sheet's elements, with its colon
    std::size_t sheetDataStart = 0, sheetDataTagEnd = 0, sheetDataEndStart = 0;
    bool sheetDataSelfClosing = false;
    bool hasSheetData = false;
    std::vector<CellBlock> arrayFormulas; // blocks of multi-cell array and data-table formulas
    std::vector<CellBlock> sharedFormulas; // blocks of shared formulas, master at the top left
    std::vector<int> tables; // indices into the workbook's tables
    bool dirty = false;
    // Written over by a save (WriteOver): the text is as saved and the index is made
    // again from it when the sheet is next used (Reindex).
    bool stale = false;
    mutable std::size_t hint = 0; // where the last lookup landed: walks ask for the next cell
    mutable std::optional<CellBlock> used; // the used range, until a cell is added

    // A sheet read on another thread (see SheetReader) touches nothing of its workbook
    // (`book` is unset): it takes the number of shared strings from here and counts its
    // references to them here, for the thread that takes it to add to the table. Read
    // while the shared strings are still being read, it does not know their number
    // (kStringsUnknown): any reference is taken, and the thread that takes it checks them.
    struct Detached {
        static constexpr std::size_t kStringsUnknown = std::size_t(-1);
        std::size_t strings = 0;
        std::vector<std::uint32_t> references;
    };
    std::unique_ptr<Detached> detached;

    void Load();
    // Read only for its texts: lets go of the bytes of its cells, most of the text (see Load).
    void KeepTextOutsideCells();
    // Where a row's element ends in the text.
    std::size_t RowEnd(const RowRec& row) const
    {
        return row.selfClosing ? row.tagEnd : text.find('>', row.endTagStart) + 1;
    }
    // The k-th row in the order of the row numbers: (its number, its index in rows).
    std::pair<std::uint32_t, std::uint32_t> RowByNumber(std::size_t k) const
    {
        return rowIndex.empty() ? std::make_pair(std::uint32_t(rows[k].row), std::uint32_t(k))
                                : rowIndex[k];
    }
    // How many rows are numbered `number` or less: where, in the order of the row
    // numbers, the first row numbered above it is.
    std::size_t RowsUpTo(std::uint32_t number) const;
    // The row numbered `number` (the last written, when several are), or nullptr.
    RowRec* FindRow(std::uint32_t number);
    std::ptrdiff_t Find(int row, int column) const;
    std::string RawValue(const CellRec& cell) const;
    // The element of a cell as it stands now; not for a retyped cell (AppendCellXml).
    std::string_view CellXml(const CellRec& cell) const;
    // Where the cell's element starts in the text (nothing for a new cell).
    std::uint32_t StartOf(const CellRec& cell) const
    {
        if (!cell.edited)
            return cell.start;
        return cell.retyped ? retypes[cell.start].start : edits[cell.start].start;
    }
    // For a replaced cell read as a shared-string cell, the index it had.
    std::uint32_t OriginalShared(const CellRec& cell) const
    {
        return cell.retyped ? retypes[cell.start].originalShared : edits[cell.start].originalShared;
    }
    // Gives the cell the replacement `edits[edit]`, which learns where its element starts.
    void SetEdit(CellRec& cell, std::uint32_t edit)
    {
        edits[edit].start = StartOf(cell);
        cell.start = edit;
        cell.edited = 1;
        cell.retyped = 0;
    }
    // The same with the retyped element `retypes[retype]`.
    void SetRetype(CellRec& cell, std::uint32_t retype)
    {
        retypes[retype].start = StartOf(cell);
        cell.start = retype;
        cell.edited = 1;
        cell.retyped = 1;
    }
    // The cell's element is its element as read again.
    void DropEdit(CellRec& cell)
    {
        cell.start = StartOf(cell);
        cell.edited = 0;
        cell.retyped = 0;
    }
    static bool IsRetyped(const CellRec& cell) { return cell.retyped; }
    // Appends the element of a cell as it stands now, retyped or not.
    void AppendCellXml(const CellRec& cell, std::string& out) const;
    // At most how long the element of a retyped cell is.
    std::size_t RetypedSizeBound(const CellRec& cell) const;
    // Where the element of a cell as read ends in the text.
    std::size_t CellEnd(const CellRec& cell) const;
    // The cell's style (its s attribute), 0 when it has none.
    std::uint32_t StyleOf(const CellRec& cell) const;
    std::string_view InlineText(const CellRec& cell) const;
    // Puts a cell that holds nothing, left out of the index, into it when the text
    // has one at (row, column); its index, or -1.
    std::ptrdiff_t Reveal(int row, int column);
    void SetCellXml(std::size_t index, const std::string& xml);
    // Lets go of the replacements that no cell uses any more (a cell given its bytes as
    // read back, an element replaced again).
    void CompactEdits();
    std::string Assemble();
    // The same; with `releaseBehind`, the text as read is let go of behind the copy
    // (it reads as zeros after), for WriteOver.
    std::string Assemble(bool releaseBehind);
    // Writes the part as Assemble does into the text that then stands in place of the
    // one read, which is let go of as the new one is written, so the two are never held
    // whole at once; the index is let go of with it (`stale`). The new text.
    std::string_view WriteOver();
    // Makes the index again from the text, after WriteOver.
    void Reindex();
    bool HasChanges() const;
    // Writes the shared string `sst` into the cell, creating the cell when needed.
    // Returns the cell's index.
    std::size_t WriteSharedString(int row, int column, std::uint32_t sst);
    void RenameInFormulas(
        const TableInfo& table, const std::string& oldName, const std::string& newName);
    // For a scanner over `text` at a start element of depth 2: whether it is the cell
    // table Load read, which it then skips at once to its end tag (true).
    bool SkipSheetData(xml::Scanner& s) const;
    // Walks the sheet's elements outside the cell table. Each start element goes first
    // to `element` (when given), which may deal with it itself and return true; the
    // text of a formula outside the cells (a conditional format's or a data
    // validation's formula, formula1, formula2, or their extension forms' xm:f) goes
    // to `rewrite`, and a text it returns replaces the old.
    void RewriteOuterFormulas(const std::function<bool(xml::Scanner&)>& element,
        const std::function<std::optional<std::string>(std::string_view)>& rewrite);
    // The text that starts at `start` in the part as it stands now: an earlier text
    // edit's, else `raw` decoded (as an attribute value with `attribute`); nullopt when
    // it does not decode.
    std::optional<std::string> CurrentText(
        std::size_t start, std::string_view raw, bool attribute = false) const;
    // Replaces [start, end) of the part with `text`, escaped for element content (or
    // for an attribute value with `attribute`).
    void EditText(
        std::size_t start, std::size_t end, const std::string& text, bool attribute = false);
    // Formula literals, cached text results, conditional formats and validation
    // brought in line with a run's translations (FollowTranslations.cpp).
    void FollowTranslations(const TranslationTable& table, TranslationFollowUp& followUp);
    // Gives every formula of the sheet (cells, conditional formats, data validation)
    // and every hyperlink location to `rewrite`; a text it returns replaces the old.
    // With `needed`, a cell formula that cannot hold that character (neither it nor
    // an escape is in the cell) is passed over.
    void RewriteFormulas(const std::function<std::optional<std::string>(std::string_view)>& rewrite,
        char needed = 0);
    // Whether a cell formula as read may hold a '!' or a '&' (-1: not looked yet), for
    // RewriteFormulas.
    int textHoldsMarks = -1;
    // What the cell formulas hold, as they are read: whether any may hold a text literal
    // ('"' or an escape) and whether any may hold a '!' or a '&'. A formula not read the
    // plain way (a shared one, one with attributes) counts as holding both.
    bool formulasMayHoldQuotes = false;
    bool formulasMayHoldMarks = false;
    // Gives the formula of the cell at `index` (its own text, not a shared formula's
    // master) to `rewrite`; a text it returns replaces the old.
    void RewriteCellFormula(std::size_t index,
        const std::function<std::optional<std::string>(std::string_view)>& rewrite);
};

// A text of Workbook::ReaderTexts and how it is written back. `write` throws a
// Failure and changes nothing when the text cannot be taken.
struct TextSlot {
    ReaderText text;
    std::function<void(const std::vector<TextRun>&)> write;
};

struct SheetEntry {
    SheetInfo info;
    std::string part;
    std::unique_ptr<Worksheet> sheet;
};

struct Workbook::Data {
    std::string path;
    bool textsOnly = false; // opened with OpenMode::TextsOnly
    FileIdentity opened; // the file at `path` as it was read, or as it was last saved
    PackageKind kind = PackageKind::Workbook;
    std::unique_ptr<ZipPackage> zip;
    XmlPart contentTypes;
    XmlPart workbookPart;
    XmlPart workbookRels;
    std::vector<Relationship> workbookRelations;
    std::string mainNs;
    std::vector<SheetEntry> sheets;
    std::vector<SheetInfo> sheetInfos;
    int activeSheet = 0;
    bool date1904 = false;
    Styles styles;
    std::unique_ptr<SharedStrings> strings;
    std::string stringsPart;
    TextEncoding stringsEncoding;
    bool stringsCreated = false;
    std::vector<TableInfo> tables;
    std::set<std::string> tablesLoadedFor; // sheet parts whose tables are read
    std::set<std::string> removed;
    bool modified = false;
    bool countsChecked = false; // every sheet was read for the shared strings' reference counts
    bool countsComplete = false;

    // Parts read as trees when first needed (comments, drawings, charts, pivot
    // caches, document properties) and written back when changed.
    std::map<std::string, std::unique_ptr<XmlPart>> otherParts;
    std::map<int, std::vector<TextSlot>> textSlots; // by TextKind, listed once
    // With two threads, the worksheets being read on the second (set by Open).
    std::shared_ptr<SheetReader> reader;

    std::string DisplayName() const;
    std::string ReadPart(const std::string& name);
    // The part `name` as a tree; nullptr when the package has none.
    XmlPart* OtherPart(const std::string& name);
    // The parts that `sourcePart` relates to by a relationship type ending in `/suffix`.
    std::vector<std::string> RelatedParts(const std::string& sourcePart, std::string_view suffix);
    Worksheet::Data& SheetData(int sheetIndex)
    {
        return Workbook::GetWorksheetData(*this, sheetIndex);
    }
    // "'My Sheet'" for messages.
    std::string SheetLabel(int sheetIndex) const;

    // The texts besides the cells, one kind a file (ReaderTexts.cpp, CommentTexts.cpp...).
    void CollectSheetNames(std::vector<TextSlot>& out);
    void CollectComments(std::vector<TextSlot>& out);
    void CollectDrawingTexts(std::vector<TextSlot>& out, bool charts);
    void CollectHeaderFooters(std::vector<TextSlot>& out);
    void CollectValidation(std::vector<TextSlot>& out);
    void CollectRichCells(std::vector<TextSlot>& out);
    // The chart parts of every sheet's drawings (and of chart sheets), each once, with
    // the sheet they belong to.
    std::vector<std::pair<std::string, int>> ChartParts();
    std::string RenameSheet(int sheetIndex, std::string_view wanted);
    std::vector<Relationship> ReadRelationships(const std::string& sourcePart);
    void LoadTables(int sheetIndex, const std::string& sheetPart);
    SharedStrings& EnsureSharedStrings();
    void DropCalcChain();
    // Writes a text into a cell; with `richXml` (a whole <si> element) as formatted runs.
    void WriteCell(Worksheet::Data& sheet, int row, int column, std::string_view text,
        std::string_view richXml = {});
    void FoldSharedStrings();
    // The parts a save writes anew, each checked and compressed, and those it leaves out.
    struct NewPackage {
        std::map<std::string, ZipPackage::CompressedPart> changed;
        std::set<std::string> removed;
    };
    NewPackage BuildPackage();
    // Writes the package to the file `fd` (see WriteFileAtomically).
    void WritePackage(const NewPackage& package, int fd) const;
    // With two threads: starts reading the worksheets on the second.
    void StartReadingSheets();
    // Throws, for a workbook opened only to read its texts, that `doing` cannot be done.
    void RefuseChangeWhenTextsOnly(const char* doing) const;
    // Throws the Fault for a rewritten part that is not well-formed XML (`problem`): the
    // part as read was not either, or this program broke it.
    [[noreturn]] void ThrowPartFailure(const std::string& part, const std::string& problem);
    // The part `name` as it is in the file at `path`, while that is still the file that
    // was read or last saved; nullopt when it cannot be told.
    std::optional<std::string> PartFromFile(const std::string& name) const;
    // The names of the parts whose content type is `contentType`, in the order listed.
    std::vector<std::string> PartsOfType(std::string_view contentType) const;
    void FollowInPivotTables(const TranslationTable& table, TranslationFollowUp& followUp);
    void FollowInCharts(const TranslationTable& table, TranslationFollowUp& followUp);
};

// Text for an attribute of the spreadsheet's own parts (names, captions, items):
// control characters as _xHHHH_, and back.
std::string EncodeName(std::string_view text);
std::string DecodeName(std::string_view text);

// The name of a part's relationships part: "xl/_rels/workbook.xml.rels".
std::string RelationshipsPartOf(const std::string& part);
// A relationship target resolved against its source part ("../x" and "/x/y" forms).
std::string ResolveTarget(const std::string& sourcePart, std::string_view target);
// True when a relationship type ends in `/suffix` under a known namespace.
bool RelTypeIs(std::string_view type, std::string_view suffix);
// Where the start tag that `element` starts with ends: the offset of its '>', stepping
// over quoted attribute values; npos when it does not end.
std::size_t StartTagEnd(std::string_view element);

} // namespace tavrello::workbook
