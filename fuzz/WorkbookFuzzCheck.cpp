// The check the fuzz target runs on each input, shared with the tests, which run
// every input kept in fuzz/crashes through it: open, walk, write and save a
// workbook, then open what was saved and find every cell showing what it showed,
// and every XML part the save rewrote well-formed to a parser other than ours.
//
// The first byte of the input chooses what the rest is:
//   0     a whole package (zip bytes)
//   1..5  one XML part placed into an otherwise sound package: 1 the sheet,
//         2 the shared strings, 3 the workbook part, 4 the table, 5 the styles
// (the byte taken modulo 6), and from 0xF0 on a range address for the prompt's parser
// so that mutations reach the XML readers without first breaking the zip CRCs.
// A failure (tavrello::Failure) is the expected answer to bad input; anything
// else (a crash, a sanitizer report, a saved package we cannot open again) is a bug.
#include "WorkbookFuzzCheck.h"

#include "platform/workbook/WellFormed.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/XmlScanner.h"
#include "platform/workbook/ZipPackage.h"

#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace tavrello::workbook;

namespace {

const char* kTypes = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/tables/table1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"/></Types>)";
const char* kRootRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
const char* kWorkbook = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr date1904="0"/><bookViews><workbookView activeTab="0"/></bookViews><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets><definedNames><definedName name="Total">SUM(Table1[Amount])</definedName></definedNames></workbook>)";
const char* kWorkbookRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";
// The sheet holds two shared-string cells, an inline string, a styled number and a formula cell,
// and it has conditional formatting. All of these name Table1 and its Amount column, which kTable
// defines, so a fuzzed sheet or table still meets references to the other.
const char* kSheet = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>x</t></is></c><c r="B2" s="1"><v>3.5</v></c><c r="C2"><f>SUM(Table1[Amount])</f><v>3.5</v></c></row></sheetData><conditionalFormatting sqref="A1"><cfRule type="expression" priority="1"><formula>Table1[[#This Row],[Amount]]&gt;1</formula></cfRule></conditionalFormatting></worksheet>)";
const char* kSheetRels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/table" Target="../tables/table1.xml"/></Relationships>)";
// The second shared string is split into two rich runs and carries a phonetic run, so the reader
// must join runs and skip the phonetic text.
const char* kStrings = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2"><si><t>Name</t></si><si><r><t>Amo</t></r><r><t>unt</t></r><rPh sb="0" eb="1"><t>x</t></rPh></si></sst>)";
const char* kStyles = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.00"/></numFmts><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)";
// The table covers A1:B2, whose header cells are the shared strings Name and Amount, and its
// Amount column has a calculated formula that refers to itself.
const char* kTable = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<table xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" id="1" name="Table1" displayName="Table1" ref="A1:B2"><tableColumns count="2"><tableColumn id="1" name="Name"/><tableColumn id="2" name="Amount"><calculatedColumnFormula>Table1[[#This Row],[Amount]]*2</calculatedColumnFormula></tableColumn></tableColumns></table>)";

// Zips the fixed parts into one package in memory. When `replace` is 1 to 5, `part` takes the
// place of that part (sheet, shared strings, workbook, table or styles). Any other value keeps
// every fixed part.
std::string BuildPackage(int replace, const std::string& part)
{
    // These strings must outlive zip_close: zip_source_buffer with freep 0 does not copy them, and
    // libzip reads them only when the archive is closed.
    std::vector<std::pair<const char*, std::string>> entries {
        { "[Content_Types].xml", kTypes },
        { "_rels/.rels", kRootRels },
        { "xl/workbook.xml", replace == 3 ? part : kWorkbook },
        { "xl/_rels/workbook.xml.rels", kWorkbookRels },
        { "xl/worksheets/sheet1.xml", replace == 1 ? part : kSheet },
        { "xl/worksheets/_rels/sheet1.xml.rels", kSheetRels },
        { "xl/sharedStrings.xml", replace == 2 ? part : kStrings },
        { "xl/styles.xml", replace == 5 ? part : kStyles },
        { "xl/tables/table1.xml", replace == 4 ? part : kTable },
    };
    zip_error_t error;
    zip_error_init(&error);
    // An empty, growable buffer source that the archive is written into.
    zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The extra reference keeps the source alive through zip_close, which drops the archive's hold
    // on it, so the finished bytes can still be read back.
    zip_source_keep(source);
    zip_t* archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    for (auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(archive, data.data(), data.size(), 0);
        zip_int64_t index = zip_file_add(archive, name, s, 0);
        // Each entry is stored without compression.
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // Writes every entry and the central directory into the source.
    zip_close(archive);
    std::string out;
    // Reopens the same source to read the written archive out in 64 KiB chunks.
    zip_source_open(source);
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_source_read(source, buffer, sizeof buffer)) > 0)
        out.append(buffer, std::size_t(n));
    zip_source_close(source);
    // Drops the reference taken by zip_source_keep.
    zip_source_free(source);
    zip_error_fini(&error);
    return out;
}

// Every entry of a zip file by name, inflated; empty when it is no zip.
std::map<std::string, std::string> Entries(const std::string& bytes)
{
    std::map<std::string, std::string> out;
    zip_error_t error;
    zip_error_init(&error);
    // The source wraps `bytes` without copying, so `bytes` must stay alive until zip_discard.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    // If opening fails, the source is still ours to free. Once it opens, the archive owns the
    // source and zip_discard releases it.
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        zip_error_fini(&error);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        // An entry that cannot be opened is left out of the map, not reported.
        zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (!f)
            continue;
        std::string data;
        char buffer[65536];
        zip_int64_t n;
        // A negative return from zip_fread ends the loop, keeping whatever was read up to then.
        while ((n = zip_fread(f, buffer, sizeof buffer)) > 0)
            data.append(buffer, std::size_t(n));
        zip_fclose(f);
        // If two entries share a name, the later one replaces the earlier one in the map.
        out[zip_get_name(archive, zip_uint64_t(i), 0)] = std::move(data);
    }
    // Closes without writing anything back.
    zip_discard(archive);
    zip_error_fini(&error);
    return out;
}

// Gives the whole file as bytes. A file that cannot be opened yields an empty string, the same as
// an empty file.
std::string ReadAll(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string bytes;
    char buffer[65536];
    std::size_t n;
    while (f && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, n);
    if (f)
        std::fclose(f);
    return bytes;
}

// Each XML part the save rewrote, parsed by a parser other than the component's.
std::string CheckRewrittenParts(const std::string& input, const std::string& output)
{
    // Parts are matched by name against the input package. A part that is byte-for-byte unchanged
    // is skipped, so only XML the save produced or altered is parsed.
    const auto before = Entries(input);
    for (const auto& [name, data] : Entries(ReadAll(output))) {
        // size > 4 means at least 5 characters, so both suffix compares stay in range. For
        // example, "a.rels" matches ".rels" and "x.xml" matches ".xml".
        const bool xml = name.size() > 4
            && (name.compare(name.size() - 4, 4, ".xml") == 0
                || name.compare(name.size() - 5, 5, ".rels") == 0);
        auto old = before.find(name);
        if (!xml || (old != before.end() && old->second == data))
            continue;
        // The first part that fails stops the check. An empty return means every checked part
        // parsed.
        if (auto problem = CheckWellFormed(data))
            return "the saved part " + name + " is not well-formed: " + *problem;
    }
    return {};
}

// Success is judged by the open and by fclose, which reports a failed flush.
bool WriteAll(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0;
}

// Reads everything a user of the component can read.
void Walk(Workbook& book, bool write)
{
    (void)book.Sheets();
    (void)book.ActiveSheetIndex();
    // Every sheet index is tried. A Failure from one sheet abandons only that sheet, and the loop
    // goes on to the next.
    for (std::size_t i = 0; i < book.Sheets().size(); ++i) {
        try {
            Worksheet& sheet = book.GetWorksheet(int(i));
            // Reads the text at the used range's far corner, which need not be a stored cell.
            CellBlock used = sheet.UsedRange();
            (void)sheet.Text(used.lastRow, used.lastColumn);
            // When writing, every text constant is overwritten. `++visited` runs only for other
            // cells, because of short-circuit evaluation, so among those only the 3rd, 6th, 9th
            // and so on are overwritten.
            int visited = 0;
            for (CellPosition p : sheet.StoredCells()) {
                CellInfo info = sheet.Info(p.row, p.column);
                (void)sheet.Text(p.row, p.column);
                (void)sheet.Value(p.row, p.column);
                if (write && (info.textConstant || ++visited % 3 == 0)) {
                    try {
                        // The new text wraps the old text in guillemets and appends a literal
                        // `_x000D_`, a carriage return with a line feed, and further raw bytes. A
                        // Failure on one cell leaves that cell as it was.
                        sheet.SetValue(p.row, p.column,
                            "«" + sheet.Text(p.row, p.column) + "» _x000D_ \r\n\x7F\xEF\xBF\xBF");
                    } catch (const tavrello::Failure&) {
                    }
                }
            }
            if (write) {
                try {
                    // Writes one cell below the used range, one to its right, and A1. "Amount"
                    // repeats the table column name from the built package. The first two targets
                    // may lie past the sheet's limits, which is why this runs inside a try.
                    sheet.SetValue(used.lastRow + 1, used.firstColumn, " new");
                    sheet.SetValue(used.firstRow, used.lastColumn + 1, "Amount");
                    sheet.SetValue(1, 1, "Amount");
                } catch (const tavrello::Failure&) {
                }
            }
            (void)sheet.NextStoredCell({ 0, 0 });
        } catch (const tavrello::Failure&) {
        }
    }
}

// Range addresses as the window's prompt takes them: what parses formats into
// an address that parses to the same blocks.
std::string CheckAddress(std::string_view text)
{
    RangeAddress address;
    try {
        // Text that does not parse is acceptable, and the check returns empty.
        address = ParseRangeAddress(text);
    } catch (const tavrello::Failure&) {
        return {};
    }
    // The round trip must hold: formatting and parsing again gives the same sheet and blocks. For
    // example, text that parses to rows 1–2 and columns 1–2 must format into text that parses back
    // to that block.
    const std::string formatted = FormatRangeAddress(address);
    try {
        RangeAddress again = ParseRangeAddress(formatted);
        if (again.sheet != address.sheet || again.blocks != address.blocks)
            return "the address \"" + std::string(text) + "\" formats as \"" + formatted
                + "\", which reads otherwise";
    } catch (const tavrello::Failure& failure) {
        return "the address \"" + std::string(text) + "\" formats as \"" + formatted
            + "\", which fails: " + failure.what();
    }
    // Each parsed block must also be ordered, with first not past last, and lie within 1..kMaxRow
    // and 1..kMaxColumn.
    for (const CellBlock& block : address.blocks)
        if (block.firstRow < 1 || block.lastRow > kMaxRow || block.firstColumn < 1
            || block.lastColumn > kMaxColumn || block.firstRow > block.lastRow
            || block.firstColumn > block.lastColumn)
            return "the address \"" + std::string(text) + "\" gives a block outside the sheet";
    return {};
}

} // namespace

// Renders a reading for texts as plain lines. Each sheet gets its name, then its kind and state as
// numbers. For worksheets, each text constant follows with its cell name, rich flag, shared number
// and text, first for the whole sheet and then within the block labelled A1:C5. Then each text
// kind's reader texts are listed. A failure to open gives a single "failed:" line; later failures
// add a line and the reading goes on. That way two readings compare line by line.
std::string TextsAsRead(const std::string& path, bool textsOnly)
{
    std::string out;
    const auto failed = [&out](const tavrello::Failure& failure) {
        out += "failed: ";
        out += failure.what();
        out += '\n';
    };
    std::unique_ptr<Workbook> book;
    try {
        book = Workbook::Open(path, textsOnly ? OpenMode::TextsOnly : OpenMode::Full);
    } catch (const tavrello::Failure& failure) {
        failed(failure);
        return out;
    }
    for (std::size_t i = 0; i < book->Sheets().size(); ++i) {
        const SheetInfo& info = book->Sheets()[i];
        out += "sheet " + info.name + " " + std::to_string(int(info.kind)) + " "
            + std::to_string(int(info.state)) + "\n";
        if (info.kind != SheetKind::Worksheet)
            continue;
        try {
            const Worksheet& sheet = book->GetWorksheet(int(i));
            const auto take = [&out](const CellPosition& at, std::string_view text, bool rich,
                                  std::ptrdiff_t shared) {
                out += CellName(at.row, at.column) + " " + (rich ? "rich " : "")
                    + std::to_string(shared) + " " + std::string(text) + "\n";
            };
            sheet.ForEachTextConstant(take);
            // The block read as the output's A1:C5 limit for the second pass.
            const CellBlock block { 1, 1, 5, 3 };
            out += "within A1:C5\n";
            sheet.ForEachTextConstant(take, &block);
        } catch (const tavrello::Failure& failure) {
            failed(failure);
        }
    }
    // Reader texts are listed for every kind, and a Failure for one kind adds a line without
    // stopping the others.
    for (const TextKind kind : kAllTextKinds) {
        out += std::string("kind ") + TextKindName(kind) + "\n";
        try {
            for (const ReaderText& text : book->ReaderTexts(kind))
                out += std::to_string(text.sheetIndex) + " " + text.where + " "
                    + std::to_string(text.row) + " " + std::to_string(text.column) + " "
                    + std::to_string(text.runs.size()) + " " + text.Text() + "\n";
        } catch (const tavrello::Failure& failure) {
            failed(failure);
        }
    }
    return out;
}

namespace {

// "" when `got` is `expected`, else where they part, saying how `got` was read.
std::string Difference(const std::string& expected, const std::string& got, const std::string& how)
{
    // Finds the first differing byte, backs up to the start of that line in `expected`, and shows
    // up to 200 characters of both from there. For example, "a\nbc\n" against "a\nbd\n" gives at =
    // 3 and from = 2, so the message quotes "bd" where "bc" was due.
    if (got == expected)
        return {};
    std::size_t at = 0;
    while (at < expected.size() && at < got.size() && expected[at] == got[at])
        ++at;
    const std::size_t from
        = expected.rfind('\n', at) == std::string::npos ? 0 : expected.rfind('\n', at) + 1;
    return how + ", the workbook tells \"" + got.substr(from, 200) + "\" where it should tell \""
        + expected.substr(from, 200) + "\"";
}

} // namespace

std::string CheckTextsOnly(const std::string& path)
{
    // The full reading is the baseline. The texts-only reading is then taken with saving on two
    // threads both off and on, and the switch is set back to false after each so later checks run
    // with it off.
    const std::string full = TextsAsRead(path, false);
    for (const bool twoThreads : { false, true }) {
        SetSaveOnTwoThreads(twoThreads);
        const std::string textsOnly = TextsAsRead(path, true);
        SetSaveOnTwoThreads(false);
        if (std::string problem = Difference(full, textsOnly,
                std::string("read only for its texts") + (twoThreads ? " on two threads" : ""));
            !problem.empty())
            return problem;
    }
    return {};
}

// Renders each worksheet as a line with its used range, then one line per stored cell with its
// kind number, flags, and value and text in brackets. WorksheetIndices leaves other sheet kinds
// out.
std::string CellsAsRead(const std::string& path)
{
    std::string out;
    std::unique_ptr<Workbook> book;
    try {
        book = Workbook::Open(path);
    } catch (const tavrello::Failure& failure) {
        return std::string("failed: ") + failure.what() + "\n";
    }
    for (const int index : book->WorksheetIndices()) {
        try {
            Worksheet& sheet = book->GetWorksheet(index);
            const CellBlock used = sheet.UsedRange();
            out += "sheet " + std::to_string(index) + " "
                + CellName(used.firstRow, used.firstColumn) + ":"
                + CellName(used.lastRow, used.lastColumn) + "\n";
            for (const CellPosition p : sheet.StoredCells()) {
                const CellInfo info = sheet.Info(p.row, p.column);
                out += CellName(p.row, p.column) + " " + std::to_string(int(info.kind))
                    + (info.formula ? " formula" : "") + (info.rich ? " rich" : "")
                    + (info.textConstant ? " text" : "") + " [" + sheet.Value(p.row, p.column)
                    + "] [" + sheet.Text(p.row, p.column) + "]\n";
            }
        } catch (const tavrello::Failure& failure) {
            out += std::string("failed: ") + failure.what() + "\n";
        }
    }
    return out;
}

std::string CheckPlainCells(const std::string& path)
{
    // Reads the cells token by token first, then with plain cells read whole, and leaves that
    // switch on afterwards.
    xml::SetReadPlainCells(false);
    const std::string tokenByToken = CellsAsRead(path);
    xml::SetReadPlainCells(true);
    return Difference(tokenByToken, CellsAsRead(path), "with plain cells read whole");
}

std::string CheckWorkbookInput(
    const std::uint8_t* data, std::size_t size, const std::string& folder)
{
    // Empty input is accepted without any check.
    if (size < 1)
        return {};
    // Bytes 0xF0 and above send the rest to the address check, and no files are written.
    if (data[0] >= 0xF0)
        return CheckAddress(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    // For example, a first byte of 0x07 gives mode 1, so the rest replaces the sheet. 0x0C gives
    // mode 0, so the rest is taken as the whole package.
    const int mode = data[0] % 6;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string package = mode == 0 ? rest : BuildPackage(mode, rest);
    // Both files live in `folder` and are overwritten for each input.
    const std::string input = folder + "/in.xlsx";
    const std::string output = folder + "/out.xlsx";
    if (!WriteAll(input, package))
        return "cannot write " + input;
    // Both comparisons run even on a file that will not open, since each reading records its
    // failures as text.
    if (std::string problem = CheckTextsOnly(input); !problem.empty())
        return problem;
    if (std::string problem = CheckPlainCells(input); !problem.empty())
        return problem;
    std::unique_ptr<Workbook> book;
    try {
        // An input that does not open counts as bad input, not a bug.
        book = Workbook::Open(input);
    } catch (const tavrello::Failure&) {
        return {};
    }
    // Read everywhere and saved unchanged: the very same bytes.
    Walk(*book, false);
    // After a read-only walk, the save must reproduce the input bytes exactly. A Failure from this
    // save counts as bad input.
    const std::string same = folder + "/same.xlsx";
    try {
        // The callback given to SaveAs returns true for every pair of strings it receives.
        book->SaveAs(same, [](const std::string&, const std::string&) { return true; });
        if (ReadAll(same) != package)
            return "a workbook saved without a change differs from the one read";
    } catch (const tavrello::Failure&) {
        return {};
    }
    // Now writes into the workbook, so what is recorded below includes those changes.
    Walk(*book, true);
    // What every cell shows now, to be found again in what is saved.
    std::map<std::tuple<int, int, int>, std::string> shown;
    for (std::size_t i = 0; i < book->Sheets().size(); ++i) {
        try {
            Worksheet& sheet = book->GetWorksheet(int(i));
            for (CellPosition p : sheet.StoredCells())
                shown[{ int(i), p.row, p.column }] = sheet.Text(p.row, p.column);
        } catch (const tavrello::Failure&) {
        }
    }
    // A Failure from this save is reported only when its message carries the marker of the save's
    // own check. Any other message counts as bad input.
    try {
        book->SaveAs(output, [](const std::string&, const std::string&) { return true; });
    } catch (const tavrello::Failure& failure) {
        // The save's own check found a part it made broken: a fault, not bad input.
        if (std::string(failure.what()).find("fault in this program") != std::string::npos)
            return failure.what();
        return {};
    }
    // The input package bytes, not the file, are compared with the saved file.
    if (std::string problem = CheckRewrittenParts(package, output); !problem.empty())
        return problem;
    // What we saved must open again and read as cleanly as what we were given.
    std::unique_ptr<Workbook> again;
    try {
        again = Workbook::Open(output);
    } catch (const tavrello::Failure& failure) {
        return std::string("the saved package does not open again: ") + failure.what();
    }
    // Each sheet index that read as a worksheet before saving must read as one again. Indices that
    // failed before need not work now.
    for (std::size_t i = 0; i < again->Sheets().size(); ++i) {
        bool before = true;
        try {
            book->GetWorksheet(int(i));
        } catch (const tavrello::Failure&) {
            before = false;
        }
        if (!before)
            continue;
        try {
            again->GetWorksheet(int(i));
        } catch (const tavrello::Failure& failure) {
            return std::string("a saved sheet does not read again: ") + failure.what();
        }
    }
    // Every recorded cell must show the same text after reopening. The first mismatch is reported
    // with its sheet index and cell name.
    for (const auto& [where, text] : shown) {
        auto [sheet, row, column] = where;
        std::string now = again->GetWorksheet(sheet).Text(row, column);
        if (now != text)
            return "sheet " + std::to_string(sheet) + " cell " + CellName(row, column)
                + " showed \"" + text + "\" and shows \"" + now + "\" after saving";
    }
    // A last read-only walk over the reopened workbook. Reaching the end with an empty string
    // means the input passed.
    Walk(*again, false);
    return {};
}
