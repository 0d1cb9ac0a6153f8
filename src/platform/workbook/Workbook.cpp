#include "platform/workbook/Workbook.h"

#include "platform/workbook/AtomicFile.h"
#include "platform/workbook/Fault.h"
#include "platform/workbook/StructuredRefs.h"
#include "platform/workbook/WellFormed.h"
#include "platform/workbook/WorkbookData.h"
#include "platform/workbook/XmlScanner.h"
#include "platform/workbook/XmlText.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <type_traits>

namespace tavrello::workbook {

namespace {

constexpr std::string_view kPackageRelNs
    = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kRelTypeBases[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/",
    "http://schemas.microsoft.com/office/2006/relationships/",
};
constexpr const char* kSharedStringsType
    = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

std::string BaseName(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& part)
{
    std::size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

const char* KindName(PackageKind kind)
{
    switch (kind) {
    case PackageKind::Workbook:
        return "workbook";
    case PackageKind::MacroWorkbook:
        return "macro-enabled workbook";
    case PackageKind::Template:
        return "template";
    case PackageKind::MacroTemplate:
        return "macro-enabled template";
    }
    return "workbook";
}

const char* SheetKindName(SheetKind kind)
{
    switch (kind) {
    case SheetKind::Chartsheet:
        return "a chart sheet";
    case SheetKind::Dialogsheet:
        return "a dialog sheet";
    case SheetKind::Macrosheet:
        return "a macro sheet";
    case SheetKind::Worksheet:
        break;
    }
    return "a worksheet";
}

// The largest workbook file opened: what spreadsheet programs write stays far below.
constexpr std::size_t kMaxWorkbookFileBytes = std::size_t(2) << 30;

std::string OutOfMemory(const std::string& what)
{
    return "There is not enough memory to " + what + ". Close other programs and try again.";
}

std::string OpenFailure(const std::string& name, const std::string& fault)
{
    return "The workbook '" + name + "' cannot be opened: " + fault
        + ". The file may be damaged: open it in a spreadsheet program to repair it, or use a "
          "backup copy.";
}

} // namespace

// A name for an attribute of the spreadsheet's own parts: control characters and
// the other characters XML cannot hold as _xHHHH_.
std::string EncodeName(std::string_view text)
{
    std::string out;
    xml::EncodeOoxmlName(text, out);
    return out;
}

std::string DecodeName(std::string_view text)
{
    std::string out;
    xml::DecodeOoxml(text, out);
    return out;
}

// ---- Package paths -----------------------------------------------------------------------------

std::string RelationshipsPartOf(const std::string& part)
{
    if (part.empty())
        return "_rels/.rels";
    return FolderOf(part) + "_rels/" + BaseName(part) + ".rels";
}

std::string ResolveTarget(const std::string& sourcePart, std::string_view target)
{
    std::string decoded;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() && xml::HexValue(target[i + 1]) >= 0
            && xml::HexValue(target[i + 2]) >= 0) {
            decoded += char(xml::HexValue(target[i + 1]) * 16 + xml::HexValue(target[i + 2]));
            i += 2;
        } else {
            decoded += target[i] == '\\' ? '/' : target[i];
        }
    }
    std::string path = !decoded.empty() && decoded.front() == '/' ? decoded.substr(1)
                                                                  : FolderOf(sourcePart) + decoded;
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        std::string segment
            = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string& s : segments) {
        if (!out.empty())
            out += '/';
        out += s;
    }
    return out;
}

bool RelTypeIs(std::string_view type, std::string_view suffix)
{
    for (std::string_view base : kRelTypeBases)
        if (type.size() == base.size() + suffix.size() && type.substr(0, base.size()) == base
            && type.substr(base.size()) == suffix)
            return true;
    return false;
}

const char* DefaultExtension(PackageKind kind)
{
    switch (kind) {
    case PackageKind::Workbook:
        return ".xlsx";
    case PackageKind::MacroWorkbook:
        return ".xlsm";
    case PackageKind::Template:
        return ".xltx";
    case PackageKind::MacroTemplate:
        return ".xltm";
    }
    return ".xlsx";
}

// ---- Workbook::Data ----------------------------------------------------------------------------

std::string Workbook::Data::DisplayName() const { return BaseName(path); }

std::string Workbook::Data::ReadPart(const std::string& name) { return zip->Read(name); }

std::vector<Relationship> Workbook::Data::ReadRelationships(const std::string& sourcePart)
{
    std::vector<Relationship> out;
    const std::string relsName = RelationshipsPartOf(sourcePart);
    auto stored = zip->Find(relsName);
    if (!stored)
        return out;
    XmlPart rels;
    rels.Load(zip->Read(*stored), *stored);
    pugi::xml_node root = rels.Root();
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element || LocalName(n.name()) != "Relationship"
            || NamespaceOf(n) != kPackageRelNs)
            continue;
        Relationship r;
        r.id = PlainAttribute(n, "Id").value();
        r.type = PlainAttribute(n, "Type").value();
        r.external = std::string_view(PlainAttribute(n, "TargetMode").value()) == "External";
        if (!r.external)
            r.target = ResolveTarget(sourcePart, PlainAttribute(n, "Target").value());
        out.push_back(std::move(r));
    }
    return out;
}

void Workbook::Data::LoadTables(int sheetIndex, const std::string& sheetPart)
{
    if (!tablesLoadedFor.insert(sheetPart).second)
        return;
    std::vector<TableInfo> found;
    for (const Relationship& r : ReadRelationships(sheetPart)) {
        if (r.external || !RelTypeIs(r.type, "table"))
            continue;
        auto stored = zip->Find(r.target);
        if (!stored)
            ThrowFault("the table part " + r.target + " of the sheet '"
                + sheets[std::size_t(sheetIndex)].info.name + "' is missing");
        TableInfo table;
        table.part = std::make_unique<XmlPart>();
        table.part->Load(zip->Read(*stored), *stored);
        pugi::xml_node root = table.part->Root();
        if (!IsMain(root, "table"))
            ThrowFault("the part " + *stored + " is not a table");
        table.sheetIndex = sheetIndex;
        table.name = PlainAttribute(root, "name").value();
        table.displayName = PlainAttribute(root, "displayName").value();
        auto ref = ParseBlock(PlainAttribute(root, "ref").value());
        if (!ref)
            ThrowFault("the table part " + *stored + " has no valid range");
        table.ref = *ref;
        if (pugi::xml_attribute h = PlainAttribute(root, "headerRowCount"))
            table.headerRows = h.as_int(1);
        for (pugi::xml_node column : MainChildren(MainChild(root, "tableColumns"), "tableColumn")) {
            table.columns.push_back(DecodeName(PlainAttribute(column, "name").value()));
            table.columnNodes.push_back(column);
        }
        found.push_back(std::move(table));
    }
    Worksheet::Data* sheet = sheets[std::size_t(sheetIndex)].sheet
        ? sheets[std::size_t(sheetIndex)].sheet->d_.get()
        : nullptr;
    for (TableInfo& table : found) {
        if (sheet)
            sheet->tables.push_back(int(tables.size()));
        tables.push_back(std::move(table));
    }
}

SharedStrings& Workbook::Data::EnsureSharedStrings()
{
    if (strings)
        return *strings;
    const std::string folder = FolderOf(workbookPart.name);
    std::string name = folder + "sharedStrings.xml";
    for (int n = 2; zip->Has(name); ++n)
        name = folder + "sharedStrings" + std::to_string(n) + ".xml";
    if (!workbookRels.Root()) {
        workbookRels.name = RelationshipsPartOf(workbookPart.name);
        pugi::xml_node decl = workbookRels.doc.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        decl.append_attribute("standalone") = "yes";
        workbookRels.doc.append_child("Relationships").append_attribute("xmlns")
            = std::string(kPackageRelNs).c_str();
    }
    pugi::xml_node relsRoot = workbookRels.Root();
    std::string id;
    for (int n = 1;; ++n) {
        id = "rId" + std::to_string(n);
        bool taken = false;
        for (pugi::xml_node r = relsRoot.first_child(); r; r = r.next_sibling())
            if (id == PlainAttribute(r, "Id").value())
                taken = true;
        if (!taken)
            break;
    }
    const bool strict = mainNs == xml::kMainNsStrict;
    std::string type = std::string(strict ? kRelTypeBases[1] : kRelTypeBases[0]) + "sharedStrings";
    pugi::xml_node rel = AppendLikeParent(relsRoot, "Relationship");
    rel.append_attribute("Id") = id.c_str();
    rel.append_attribute("Type") = type.c_str();
    rel.append_attribute("Target") = name.substr(folder.size()).c_str();
    workbookRels.dirty = true;
    pugi::xml_node types = contentTypes.Root();
    pugi::xml_node over = AppendLikeParent(types, "Override");
    over.append_attribute("PartName") = ("/" + name).c_str();
    over.append_attribute("ContentType") = kSharedStringsType;
    contentTypes.dirty = true;
    strings = std::make_unique<SharedStrings>(mainNs);
    stringsPart = name;
    stringsCreated = true;
    return *strings;
}

void Workbook::Data::DropCalcChain()
{
    // The calculation chain lists formula cells; one that names a cell without a
    // formula makes the application repair the file. It rebuilds a missing chain.
    for (const Relationship& r : workbookRelations) {
        if (r.external || !RelTypeIs(r.type, "calcChain"))
            continue;
        auto stored = zip->Find(r.target);
        if (!stored || removed.count(*stored))
            continue;
        removed.insert(*stored);
        pugi::xml_node relsRoot = workbookRels.Root();
        for (pugi::xml_node n = relsRoot.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element && r.id == PlainAttribute(n, "Id").value()) {
                relsRoot.remove_child(n);
                workbookRels.dirty = true;
                break;
            }
        pugi::xml_node types = contentTypes.Root();
        for (pugi::xml_node n = types.first_child(); n; n = n.next_sibling())
            if (n.type() == pugi::node_element && LocalName(n.name()) == "Override"
                && Lower(PlainAttribute(n, "PartName").value()) == Lower("/" + *stored)) {
                types.remove_child(n);
                contentTypes.dirty = true;
                break;
            }
    }
}

void Workbook::Data::WriteCell(
    Worksheet::Data& sheet, int row, int column, std::string_view text, std::string_view richXml)
{
    auto where = [&] {
        return "cell " + CellName(row, column) + " of the sheet '"
            + sheets[std::size_t(sheet.sheetIndex)].info.name + "'";
    };
    auto units = xml::Utf16Length(text);
    if (!units)
        throw Failure(
            "The text for " + where() + " is not valid UTF-8 text, so it was not written.");
    if (*units > kMaxCellTextUnits)
        throw Failure("The text for " + where() + " is " + std::to_string(*units)
            + " characters long, but a cell holds at most 32767. The cell keeps its text.");
    for (const CellBlock& block : sheet.arrayFormulas)
        if (block.contains(row, column))
            throw Failure("The " + where() + " is part of the array formula over "
                + BlockName(block)
                + ", which cannot be changed one cell at a time. The cell keeps its content.");
    for (const CellBlock& block : sheet.sharedFormulas)
        if (block.firstRow == row && block.firstColumn == column)
            throw Failure("The " + where() + " holds a formula that the cells of "
                + BlockName(block)
                + " share, so it cannot be replaced by text. The cell keeps its content.");

    if (!sheet.hasSheetData && sheet.Find(row, column) < 0)
        throw Failure("The sheet '" + sheets[std::size_t(sheet.sheetIndex)].info.name
            + "' has no table of cells, so the " + where()
            + " cannot be added. The file may be damaged.");
    // The reference counts of the shared strings are complete once every sheet that
    // can hold cells has been read; a sheet that cannot be read leaves them open.
    if (!countsChecked) {
        countsChecked = true;
        countsComplete = true;
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (sheets[i].info.kind == SheetKind::Dialogsheet
                || sheets[i].info.kind == SheetKind::Macrosheet) {
                countsComplete = false;
            } else if (sheets[i].info.kind == SheetKind::Worksheet && !sheets[i].sheet) {
                try {
                    Workbook::GetWorksheetData(*this, int(i));
                } catch (const Failure&) {
                    countsComplete = false;
                }
            }
        }
    }
    std::string value(text);
    // A header cell of a table names its column: the name must stay unique in the table.
    int tableIndex = -1;
    std::size_t columnIndex = 0;
    for (int t : sheet.tables) {
        TableInfo& candidate = tables[std::size_t(t)];
        if (candidate.headerRows != 0 && candidate.ref.firstRow == row
            && candidate.ref.firstColumn <= column && column <= candidate.ref.lastColumn
            && std::size_t(column - candidate.ref.firstColumn) < candidate.columns.size()) {
            tableIndex = t;
            columnIndex = std::size_t(column - candidate.ref.firstColumn);
            break;
        }
    }
    TableInfo* table = tableIndex >= 0 ? &tables[std::size_t(tableIndex)] : nullptr;
    std::string oldName;
    if (table) {
        oldName = table->columns[columnIndex];
        std::string base = value.empty() ? "Column" + std::to_string(columnIndex + 1) : value;
        std::string candidate = base;
        for (int n = 2;; ++n) {
            bool clash = false;
            for (std::size_t j = 0; j < table->columns.size() && !clash; ++j)
                clash = j != columnIndex && xml::EqualsIgnoreCase(table->columns[j], candidate);
            if (!clash)
                break;
            candidate = base + " " + std::to_string(n);
        }
        if (candidate != value)
            richXml = {}; // the runs no longer spell the column's name
        value = candidate;
        if (xml::Utf16Length(value).value_or(0) > kMaxCellTextUnits)
            throw Failure("The text for " + where()
                + " is too long for a table column name. The cell keeps its text.");
        if (value != oldName) {
            // Every sheet and table is read before anything changes, so that a damaged
            // part fails the write without leaving half a rename behind.
            for (std::size_t i = 0; i < sheets.size(); ++i)
                if (sheets[i].info.kind == SheetKind::Worksheet && !sheets[i].sheet)
                    Workbook::GetWorksheetData(*this, int(i));
            table = &tables[std::size_t(tableIndex)]; // the list may have grown
        }
    }

    std::ptrdiff_t existing = sheet.Find(row, column);
    if (existing < 0)
        existing = sheet.Reveal(row, column);
    bool wasShared = existing >= 0
        && CellKind(sheet.cells[std::size_t(existing)].kind) == CellKind::SharedString;
    bool hadFormula
        = existing >= 0 && (sheet.cells[std::size_t(existing)].flags & CellRec::Formula);
    std::uint32_t oldIndex = wasShared ? sheet.cells[std::size_t(existing)].value : 0;
    SharedStrings& sst = EnsureSharedStrings();
    if (wasShared && !hadFormula && countsComplete && sst.IsOriginal(oldIndex)
        && sst.References(oldIndex) == 1) {
        // No other cell uses the cell's string: it is rewritten where it stands.
        sst.ReplaceInPlace(oldIndex, value, richXml);
    } else {
        std::uint32_t index
            = richXml.empty() ? sst.Add(value) : sst.AddRich(value, std::string(richXml));
        sheet.WriteSharedString(row, column, index);
        if (wasShared)
            sst.Reference(oldIndex, -1);
        else
            sst.AdjustReferences(1);
        sst.Reference(index, 1);
    }
    if (hadFormula)
        DropCalcChain();
    modified = true;

    if (table && value != oldName) {
        table->columns[columnIndex] = value;
        PlainAttribute(table->columnNodes[columnIndex], "name")
            .set_value(EncodeName(value).c_str());
        table->part->dirty = true;
        for (TableInfo& other : tables) {
            bool own = &other == table;
            for (pugi::xml_node column : other.columnNodes) {
                for (const char* formulaName : { "calculatedColumnFormula", "totalsRowFormula" }) {
                    pugi::xml_node f = MainChild(column, formulaName);
                    if (!f)
                        continue;
                    auto renamed = RenameColumnReferences(
                        f.text().get(), table->name, table->displayName, oldName, value, own);
                    if (renamed) {
                        f.text().set(renamed->c_str());
                        other.part->dirty = true;
                    }
                }
            }
        }
        pugi::xml_node names = MainChild(workbookPart.Root(), "definedNames");
        for (pugi::xml_node name : MainChildren(names, "definedName")) {
            auto renamed = RenameColumnReferences(
                name.text().get(), table->name, table->displayName, oldName, value, false);
            if (renamed) {
                name.text().set(renamed->c_str());
                workbookPart.dirty = true;
            }
        }
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (sheets[i].sheet)
                SheetData(int(i)).RenameInFormulas(*table, oldName, value);
    }
}

void Workbook::Data::FoldSharedStrings()
{
    // A string that many cells shared cannot be edited under them, so each written
    // cell got a new entry. When every one of those cells got the same text, the old
    // entry is used by none: it takes the new text (or holds it already, rewritten for
    // the last of them), and the cells their own bytes back. Translating a repeated
    // text then leaves the sheet as it was.
    if (!strings || !countsComplete)
        return;
    struct Group {
        std::uint32_t original = kNoEdit;
        bool used = false;
        bool foldable = true;
    };
    // By the new entry (the entries past those of the part as read), which is also
    // the order they are looked at in.
    const std::size_t first = strings->OriginalCount();
    std::vector<Group> groups(strings->Count() - first);
    for (SheetEntry& entry : sheets) {
        if (!entry.sheet)
            continue;
        for (const CellRec& cell : entry.sheet->d_->cells) {
            if (CellKind(cell.kind) != CellKind::SharedString || strings->IsOriginal(cell.value))
                continue;
            Group& group = groups[cell.value - first];
            group.used = true;
            if (!(cell.flags & CellRec::WasShared) || (cell.flags & CellRec::New) || !cell.edited)
                group.foldable = false;
            else if (group.original == kNoEdit)
                group.original = entry.sheet->d_->OriginalShared(cell);
            else if (group.original != entry.sheet->d_->OriginalShared(cell))
                group.foldable = false;
        }
    }
    // The replacements the cells no longer use are let go of before the save needs its memory.
    const auto compact = [&] {
        for (SheetEntry& entry : sheets)
            if (entry.sheet)
                entry.sheet->d_->CompactEdits();
    };
    // The old entry each new one folds into, by the new entry (kNoEdit: none).
    std::vector<std::uint32_t> folded;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& group = groups[i];
        const auto added = std::uint32_t(first + i);
        const std::uint32_t old = group.original;
        if (!group.used || !group.foldable || old == kNoEdit || !strings->IsOriginal(old))
            continue;
        const std::string_view addedXml = strings->EntryXml(added); // formatted runs
        if (strings->Get(old) != strings->Get(added)
            || (!addedXml.empty() && strings->EntryXml(old) != addedXml)) {
            // The old entry may take the new text only when no cell uses it any more.
            if (strings->References(old) != 0 || strings->IsReplaced(old))
                continue;
            strings->ReplaceInPlace(old, std::string(strings->Get(added)), addedXml);
        }
        if (folded.empty())
            folded.assign(groups.size(), kNoEdit);
        folded[i] = old;
    }
    groups = {};
    if (folded.empty())
        return compact();
    for (SheetEntry& entry : sheets) {
        if (!entry.sheet)
            continue;
        Worksheet::Data& sheet = *entry.sheet->d_;
        for (CellRec& cell : sheet.cells) {
            if (CellKind(cell.kind) != CellKind::SharedString || strings->IsOriginal(cell.value))
                continue;
            const std::uint32_t old = folded[cell.value - first];
            if (old == kNoEdit)
                continue;
            strings->Reference(cell.value, -1);
            strings->Reference(old, 1);
            cell.value = old;
            sheet.DropEdit(cell); // the cell's bytes as read now say the same
            if (cell.flags & CellRec::OrigNoRef)
                cell.flags |= CellRec::NoRef;
        }
    }
    compact();
}

namespace {

std::atomic<bool> saveOnTwoThreads { false };

// A part smaller than this is checked and compressed on the thread that made it: handing
// it over would cost more than it saves.
constexpr std::size_t kHandOverFrom = std::size_t(1) << 16;

// The parts a save rewrites, each checked by a parser of its own and compressed. On one
// thread a part is checked, then compressed, as soon as it is made, and its text let go
// before the next one is made. With a second thread (the batch program), that thread
// checks and compresses beside this one, which makes the next part meanwhile and helps
// with the work when it has nothing to make; at most two parts' texts are held at once.
// The parts after one that failed are neither made nor checked, so the failure told is
// that of the first part in order that fails, as on one thread.
class PartPipeline {
public:
    struct Part {
        std::string name;
        std::string text; // let go once checked and compressed
        std::string_view view; // the text: `text`, or one held by the part's owner
        std::optional<std::string> problem; // what the check found
        ZipPackage::CompressedPart packed;
        std::exception_ptr checkError, compressError;
        int pending = 2; // tasks not yet done
        bool queued = false; // its tasks go through the queue
    };

    explicit PartPipeline(bool twoThreads)
        : twoThreads_(twoThreads)
    {
    }

    ~PartPipeline()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (helper_.joinable())
            helper_.join();
    }

    PartPipeline(const PartPipeline&) = delete;
    PartPipeline& operator=(const PartPipeline&) = delete;

    // Whether a part failed: the parts after it need not be made.
    bool Failed()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failedFrom_ != kNone;
    }

    // Makes the part `name` with `make` once there is room for its text, then checks
    // and compresses it, here or on the second thread.
    template <typename Make> void Add(const std::string& name, Make&& make)
    {
        MakeRoom();
        // `make` gives the part's text, or a view of a text its owner keeps.
        auto text = make();
        const bool handOver = text.size() >= kHandOverFrom && StartHelper();
        std::size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            index = parts_.size();
            Part& part = parts_.emplace_back();
            part.name = name;
            if constexpr (std::is_same_v<decltype(text), std::string_view>) {
                part.view = text;
            } else {
                part.text = std::move(text);
                part.view = part.text;
            }
            part.queued = handOver;
            if (handOver) {
                queue_.push_back({ index, Task::Check });
                queue_.push_back({ index, Task::Compress });
                ++held_;
            }
        }
        if (handOver) {
            wake_.notify_all();
            return;
        }
        // Here and now, the check first: a part that fails it is not compressed.
        Run(index, Task::Check);
        if (Failed())
            Skip(index);
        else
            Run(index, Task::Compress);
    }

    // Waits until every part is checked and compressed, helping with the work; the
    // parts, in the order they were added.
    std::deque<Part>& Wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (held_ > 0) {
            if (queue_.empty()) {
                done_.wait(lock);
                continue;
            }
            const Job job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            Run(job.part, job.task);
            lock.lock();
        }
        return parts_;
    }

private:
    enum class Task { Check, Compress };
    struct Job {
        std::size_t part;
        Task task;
    };
    static constexpr std::size_t kNone = ~std::size_t(0);
    static constexpr int kHeldAtMost = 2;

    bool StartHelper()
    {
        if (!twoThreads_)
            return false;
        if (helper_.joinable())
            return true;
        try {
            helper_ = std::thread([this] { Help(); });
        } catch (const std::system_error&) {
            twoThreads_ = false; // no thread to be had: all on this one
        } catch (const std::bad_alloc&) {
            twoThreads_ = false;
        }
        return twoThreads_;
    }

    // Until there is room for one more part's text, does queued work, the compressions
    // (the shorter tasks) first, or waits for the second thread.
    void MakeRoom()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (held_ >= kHeldAtMost) {
            if (queue_.empty()) {
                done_.wait(lock);
                continue;
            }
            auto it = std::find_if(queue_.begin(), queue_.end(),
                [](const Job& j) { return j.task == Task::Compress; });
            if (it == queue_.end())
                it = queue_.begin();
            const Job job = *it;
            queue_.erase(it);
            lock.unlock();
            Run(job.part, job.task);
            lock.lock();
        }
    }

    void Help()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            const Job job = queue_.front();
            queue_.pop_front();
            lock.unlock();
            Run(job.part, job.task);
            lock.lock();
        }
    }

    // Runs a task of a part, unless an earlier part failed.
    void Run(std::size_t index, Task task)
    {
        Part* part;
        bool skip;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            part = &parts_[index];
            skip = failedFrom_ != kNone && index > failedFrom_;
        }
        std::optional<std::string> problem;
        ZipPackage::CompressedPart packed;
        std::exception_ptr error;
        if (!skip) {
            // Both tasks read the text; it stays as it is until both are done.
            try {
                if (task == Task::Check)
                    problem = CheckWellFormed(part->view);
                else
                    packed = ZipPackage::Compress(part->view);
            } catch (...) {
                error = std::current_exception();
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (task == Task::Check) {
            part->problem = std::move(problem);
            part->checkError = error;
        } else {
            part->packed = std::move(packed);
            part->compressError = error;
        }
        if ((part->problem || error) && index < failedFrom_)
            failedFrom_ = index;
        Done(*part);
    }

    // A task of a part left undone.
    void Skip(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Done(parts_[index]);
    }

    // With the lock held.
    void Done(Part& part)
    {
        if (--part.pending > 0)
            return;
        std::string().swap(part.text);
        part.view = {};
        if (part.queued) {
            --held_;
            done_.notify_all();
        }
    }

    bool twoThreads_;
    std::mutex mutex_;
    std::condition_variable wake_; // work for the second thread, or time to stop
    std::condition_variable done_; // a queued part is done
    std::deque<Part> parts_; // their addresses stay put as parts are added
    std::deque<Job> queue_;
    int held_ = 0; // queued parts whose text is held
    std::size_t failedFrom_ = kNone;
    bool stopping_ = false;
    std::thread helper_;
};

} // namespace

void SetSaveOnTwoThreads(bool on) { saveOnTwoThreads = on; }

// With two threads (the batch program), the shared strings and the worksheets are read on
// the second thread from the open on, the strings first and then the sheets from the last,
// while this one reads the sheet to be asked for first in the meantime (ReadAhead) and
// the others as they are asked for: each is inflated from the compressed bytes taken from the
// package at the open, and indexed without touching the workbook. A sheet asked for before that
// thread has started on it is read here instead; one it is reading is waited for. What
// failed to be read ahead is read again where it is asked for, and fails there as on one
// thread.
class SheetReader {
public:
    struct Job {
        int sheetIndex = 0;
        std::string part;
        ZipPackage::Packed packed;
        std::unique_ptr<Worksheet::Data> data;
        std::exception_ptr error;
        enum class State { Waiting, Reading, Read, Taken } state = State::Waiting;
    };

    // The workbook's shared strings, read there before the sheets.
    struct StringsJob {
        std::string part;
        ZipPackage::Packed packed;
        std::unique_ptr<SharedStrings> strings;
        TextEncoding encoding;
        bool failed = false;
        Job::State state = Job::State::Waiting;
    };

    // The sheets are read without knowing the number of shared strings (they are read
    // meanwhile): Take checks their references.
    SheetReader(std::vector<Job> jobs, std::unique_ptr<StringsJob> strings, bool textsOnly)
        : jobs_(std::move(jobs))
        , strings_(std::move(strings))
        , textsOnly_(textsOnly)
    {
        thread_ = std::thread([this] { Work(); }); // throws when there is no thread to be had
        // The strings, or else the last sheet, are that thread's from the start: the first
        // sheet is left to this one.
        std::unique_lock<std::mutex> lock(mutex_);
        read_.wait(lock, [this] { return started_; });
    }

    ~SheetReader()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        if (thread_.joinable())
            thread_.join();
    }

    SheetReader(const SheetReader&) = delete;
    SheetReader& operator=(const SheetReader&) = delete;

    // The sheet as read there, or nullptr when it is to be read here: that thread was
    // not given it or had not started on it, or reading it there failed or found a
    // reference past the workbook's `strings` shared strings (read here, the sheet fails
    // where and as it does on one thread). Its inflated bytes count towards the package's
    // caps now, as if it were read now.
    std::unique_ptr<Worksheet::Data> Take(int sheetIndex, ZipPackage& zip, std::size_t strings)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto job = std::find_if(jobs_.begin(), jobs_.end(),
            [sheetIndex](const Job& j) { return j.sheetIndex == sheetIndex; });
        if (job == jobs_.end() || job->state == Job::State::Taken)
            return nullptr;
        if (job->state == Job::State::Waiting) {
            job->state = Job::State::Taken;
            ZipPackage::Packed().data.swap(job->packed.data);
            return nullptr;
        }
        read_.wait(lock, [&] { return job->state == Job::State::Read; });
        job->state = Job::State::Taken;
        const auto readHere = [&] {
            job->data.reset();
            ZipPackage::Packed().data.swap(job->packed.data);
            return nullptr;
        };
        if (job->error)
            return readHere();
        const std::vector<std::uint32_t>& references = job->data->detached->references;
        for (std::size_t i = strings; i < references.size(); ++i)
            if (references[i] != 0)
                return readHere();
        zip.CountRead(job->packed);
        return std::move(job->data);
    }

    // Reads the worksheet at `sheetIndex` (or, when it is none of those given, the first)
    // here now, as that thread would (Take gives it), unless that thread is on it or has
    // read it. For the time the shared strings take there.
    void ReadAhead(int sheetIndex)
    {
        if (jobs_.empty())
            return;
        auto it = std::find_if(jobs_.begin(), jobs_.end(),
            [sheetIndex](const Job& j) { return j.sheetIndex == sheetIndex; });
        Job& job = it == jobs_.end() ? jobs_.front() : *it;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (job.state != Job::State::Waiting)
                return;
            job.state = Job::State::Reading;
        }
        Read(job);
    }

    // The shared strings of the part `part` as read there, and the encoding they were in;
    // nullptr when they are to be read here: that thread was not given them, or reading
    // them there failed (read here, they fail where and as they do on one thread). Their
    // inflated bytes count towards the package's caps now, as if they were read now.
    std::unique_ptr<SharedStrings> TakeStrings(
        const std::string& part, ZipPackage& zip, TextEncoding& encoding)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!strings_ || strings_->part != part || strings_->state == Job::State::Taken)
            return nullptr;
        StringsJob& job = *strings_;
        if (job.state == Job::State::Waiting) {
            job.state = Job::State::Taken;
            ZipPackage::Packed().data.swap(job.packed.data);
            return nullptr;
        }
        read_.wait(lock, [&] { return job.state == Job::State::Read; });
        job.state = Job::State::Taken;
        if (job.failed)
            return nullptr;
        zip.CountRead(job.packed);
        encoding = job.encoding;
        return std::move(job.strings);
    }

private:
    // Marks a job in `state` as read from now on; false when it is not waiting, or when
    // the reader stops (`stopping`).
    bool Claim(Job::State& state, bool& stopping)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping = stopping_;
        if (stopping_ || state != Job::State::Waiting)
            return false;
        state = Job::State::Reading;
        if (!started_) {
            started_ = true;
            read_.notify_all();
        }
        return true;
    }

    void Work()
    {
        bool stopping = false;
        if (strings_ && Claim(strings_->state, stopping)) {
            StringsJob& job = *strings_;
            try {
                std::string bytes = ZipPackage::Inflate(job.packed);
                std::string().swap(job.packed.data); // its size stays for TakeStrings
                job.strings = std::make_unique<SharedStrings>(
                    PartTextToUtf8(std::move(bytes), job.part, job.encoding), job.part);
            } catch (...) {
                job.strings.reset();
                job.failed = true;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                job.state = Job::State::Read;
            }
            read_.notify_all();
        }
        for (auto it = jobs_.rbegin(); it != jobs_.rend() && !stopping; ++it) {
            if (Claim(it->state, stopping))
                Read(*it);
        }
    }

    void Read(Job& job)
    {
        std::unique_ptr<Worksheet::Data> data;
        std::exception_ptr error;
        try {
            std::string bytes = ZipPackage::Inflate(job.packed);
            std::string().swap(job.packed.data); // its size and name stay for Take
            data = std::make_unique<Worksheet::Data>();
            data->sheetIndex = job.sheetIndex;
            data->textsOnly = textsOnly_;
            data->part = job.part;
            data->detached = std::make_unique<Worksheet::Data::Detached>();
            data->detached->strings = Worksheet::Data::Detached::kStringsUnknown;
            data->text = PartTextToUtf8(std::move(bytes), job.part, data->encoding);
            data->Load();
        } catch (...) {
            data.reset();
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job.data = std::move(data);
            job.error = error;
            job.state = Job::State::Read;
        }
        read_.notify_all();
    }

    std::vector<Job> jobs_; // its size never changes: the thread walks it unlocked
    std::unique_ptr<StringsJob> strings_; // none when they are read here
    const bool textsOnly_;
    std::mutex mutex_;
    std::condition_variable read_; // a job is read, or the first is started on
    bool started_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

void Workbook::Data::RefuseChangeWhenTextsOnly(const char* doing) const
{
    if (textsOnly)
        throw Failure("The workbook '" + DisplayName() + "' was opened only to read its texts, so "
            + doing + " is not possible. This is a fault in this program: please report it.");
}

void Workbook::Data::ThrowPartFailure(const std::string& part, const std::string& problem)
{
    std::optional<std::string> before;
    if (zip->Released(part)) {
        for (const SheetEntry& entry : sheets) {
            if (entry.part != part || !entry.sheet)
                continue;
            if (!entry.sheet->d_->stale) {
                // A sheet held as it was read (in UTF-8, as its part was), or as last saved.
                before = CheckWellFormed(entry.sheet->d_->text);
            } else if (auto read = PartFromFile(part)) {
                // A sheet written over its text: the part as it is in the file.
                before = CheckWellFormed(*read);
            }
        }
    } else if (zip->Has(part)) {
        before = CheckWellFormed(zip->Read(part));
    }
    if (before)
        ThrowFault("its part " + part + " is not well-formed XML (" + *before
            + "), so it cannot be written back. Nothing was written. Open the workbook in a "
              "spreadsheet program, save it there and try again");
    ThrowFault("the part " + part + " as changed would not be well-formed XML (" + problem
        + "). Nothing was written, and the file is unchanged. This is a fault in this program: "
          "please report it");
}

std::optional<std::string> Workbook::Data::PartFromFile(const std::string& part) const
{
    try {
        FileIdentity now;
        std::string bytes = ReadWholeFile(path, kMaxWorkbookFileBytes, &now);
        if (!opened.known || !now.known || now.device != opened.device || now.inode != opened.inode
            || now.size != opened.size || now.modified.tv_sec != opened.modified.tv_sec
            || now.modified.tv_nsec != opened.modified.tv_nsec)
            return std::nullopt;
        ZipPackage file(std::move(bytes), DisplayName());
        return file.Read(part);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Workbook::Data::NewPackage Workbook::Data::BuildPackage()
{
    FoldSharedStrings();
    if (strings)
        strings->ForgetLookup();
    // Every rewritten part is parsed once more, by a parser of its own, before the
    // package is written: a part that other programs would refuse is never saved.
    // Each is compressed as soon as it is made, so that few parts' texts are held at once.
    PartPipeline pipeline(saveOnTwoThreads);
    auto add = [&](const std::string& name, auto&& make) {
        if (!pipeline.Failed())
            pipeline.Add(name, make);
    };
    // The first part in order that failed; a part that could not be made comes after
    // the parts made before it.
    auto throwFirstFailure = [&] {
        for (PartPipeline::Part& part : pipeline.Wait()) {
            if (part.checkError)
                std::rethrow_exception(part.checkError);
            if (part.problem)
                ThrowPartFailure(part.name, *part.problem);
            if (part.compressError)
                std::rethrow_exception(part.compressError);
        }
    };
    // The sheets written anew. The compressed bytes of each that is held as its part was
    // (in UTF-8) are let go of before any new text is made: such a sheet is written anew
    // from then on, at every save (should its new text fail the check, the part is read
    // again from the file to tell whether it was well-formed there). It is written over
    // its own text, which is let go of as the new one is written (and its index with it,
    // made again when the sheet is next used), unless a listed text of its headers,
    // footers or data validation points into that text: then it is assembled beside it.
    const auto pointedInto = [this](int sheetIndex) {
        for (TextKind kind : { TextKind::HeaderFooter, TextKind::Validation }) {
            auto listed = textSlots.find(int(kind));
            if (listed != textSlots.end())
                for (const TextSlot& slot : listed->second)
                    if (slot.text.sheetIndex == sheetIndex)
                        return true;
        }
        return false;
    };
    std::vector<std::pair<Worksheet::Data*, bool>> rewritten; // and whether written over
    for (SheetEntry& entry : sheets) {
        Worksheet::Data* sheet = entry.sheet ? entry.sheet->d_.get() : nullptr;
        if (!sheet
            || !(
                (sheet->dirty && sheet->HasChanges()) || sheet->stale || zip->Released(entry.part)))
            continue;
        const bool over = sheet->encoding.utf8 && !pointedInto(sheet->sheetIndex);
        rewritten.emplace_back(sheet, over);
        if (sheet->encoding.utf8)
            zip->Release(entry.part);
    }
    try {
        for (auto [sheet, over] : rewritten) {
            if (over)
                add(sheet->part, [sheet] {
                    return sheet->stale ? std::string_view(sheet->text) : sheet->WriteOver();
                });
            else
                add(sheet->part,
                    [sheet] { return Utf8ToPartText(sheet->Assemble(), sheet->encoding); });
        }
        if (strings && strings->Dirty()) {
            strings->SetReferencesComplete(countsComplete);
            if (stringsEncoding.utf8)
                add(stringsPart, [this] { return strings->WriteOver(); });
            else
                add(stringsPart,
                    [this] { return Utf8ToPartText(strings->Serialize(), stringsEncoding); });
        }
        for (TableInfo& table : tables)
            if (table.part->dirty)
                add(table.part->name, [&table] { return table.part->Save(); });
        for (auto& [name, part] : otherParts)
            if (part->dirty)
                add(name, [&part = part] { return part->Save(); });
        for (XmlPart* part : { &contentTypes, &workbookPart, &workbookRels })
            if (part->dirty)
                add(part->name, [part] { return part->Save(); });
    } catch (...) {
        throwFirstFailure();
        throw;
    }
    throwFirstFailure();
    NewPackage package;
    for (PartPipeline::Part& part : pipeline.Wait())
        package.changed[part.name] = std::move(part.packed);
    package.removed = removed;
    return package;
}

void Workbook::Data::WritePackage(const NewPackage& package, int fd) const
{
    try {
        if (package.changed.empty() && package.removed.empty())
            WriteAll(fd, zip->Bytes());
        else
            zip->Write(package.changed, package.removed, fd);
    } catch (const std::bad_alloc&) {
        throw Failure(OutOfMemory("save the workbook '" + DisplayName() + "'"));
    }
}

// ---- Workbook ----------------------------------------------------------------------------------

Workbook::Workbook()
    : d_(std::make_unique<Data>())
{
}

Workbook::~Workbook() = default;

namespace {

// A workbook's parts, its index and the buffers of a save are large and short-lived. The
// C library raises the size from which it maps such blocks on their own every time one is
// freed, so that later ones come from the heap and stay with the program when freed; a
// fixed threshold gives every block of a quarter megabyte or more back to the system as it
// is freed (the lists that grow by doubling while a sheet is rewritten, of a few hundred
// kilobytes, left holes in the heap that no later block filled).
// A workbook opened only for its texts (a dry run) holds much less, for a short while: there
// the blocks stay with the program when freed and the next ones are made of them, so that
// fewer pages are mapped and faulted in anew (about a quarter fewer on 2,000,000 cells, for
// 20 MB more at the peak). Set at each open, for the workbooks opened from then on.
void ChooseLargeBlocks(OpenMode mode)
{
#if defined(__GLIBC__)
    static std::atomic<int> chosen { -1 };
    const int wanted = mode == OpenMode::TextsOnly ? 1 : 0;
    if (chosen.exchange(wanted) == wanted)
        return;
    if (wanted) {
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    } else {
        mallopt(M_MMAP_THRESHOLD, 256 << 10);
        mallopt(M_TRIM_THRESHOLD, 128 << 10); // the C library's own
    }
#else
    (void)mode;
#endif
}

} // namespace

std::unique_ptr<Workbook> Workbook::Open(const std::string& path, OpenMode mode, bool activeFirst)
{
    ChooseLargeBlocks(mode);
    std::unique_ptr<Workbook> book(new Workbook());
    Data& d = *book->d_;
    d.path = path;
    d.textsOnly = mode == OpenMode::TextsOnly;
    const std::string name = d.DisplayName();
    try {
        d.zip = std::make_unique<ZipPackage>(
            ReadWholeFile(path, kMaxWorkbookFileBytes, &d.opened), name);
        if (auto mimetype = d.zip->Find("mimetype")) {
            std::string type = d.zip->Read(*mimetype);
            if (type.rfind("application/vnd.oasis.opendocument", 0) == 0)
                throw Failure("The file '" + name
                    + "' is an OpenDocument file (.ods), not an Excel workbook. Open it "
                      "in a spreadsheet program and save it as an Excel workbook "
                      "(.xlsx) first.");
        }
        auto typesName = d.zip->Find("[Content_Types].xml");
        if (!typesName)
            ThrowFault("the part [Content_Types].xml is missing, so this is not an Office Open XML "
                       "package");
        d.contentTypes.Load(d.zip->Read(*typesName), *typesName);

        std::string mainPart;
        for (const Relationship& r : d.ReadRelationships("")) {
            if (!r.external && RelTypeIs(r.type, "officeDocument")) {
                mainPart = r.target;
                break;
            }
        }
        if (mainPart.empty())
            ThrowFault("the package names no main document in _rels/.rels");
        auto stored = d.zip->Find(mainPart);
        if (!stored)
            ThrowFault("the part " + mainPart + " is missing");
        mainPart = *stored;

        // The main part's content type tells the kind of package.
        std::string contentType;
        pugi::xml_node types = d.contentTypes.Root();
        std::string extension = Lower(mainPart.substr(
            mainPart.rfind('.') == std::string::npos ? mainPart.size() : mainPart.rfind('.') + 1));
        for (pugi::xml_node n = types.first_child(); n; n = n.next_sibling()) {
            std::string_view local = LocalName(n.name());
            if (local == "Override"
                && Lower(PlainAttribute(n, "PartName").value()) == Lower("/" + mainPart)) {
                contentType = PlainAttribute(n, "ContentType").value();
                break;
            }
            if (local == "Default" && contentType.empty()
                && Lower(PlainAttribute(n, "Extension").value()) == extension)
                contentType = PlainAttribute(n, "ContentType").value();
        }
        if (contentType.empty())
            ThrowFault("[Content_Types].xml gives no content type for the main part " + mainPart);
        if (contentType
            == "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml")
            d.kind = PackageKind::Workbook;
        else if (contentType == "application/vnd.ms-excel.sheet.macroEnabled.main+xml")
            d.kind = PackageKind::MacroWorkbook;
        else if (contentType
            == "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml")
            d.kind = PackageKind::Template;
        else if (contentType == "application/vnd.ms-excel.template.macroEnabled.main+xml")
            d.kind = PackageKind::MacroTemplate;
        else if (contentType.find("ms-excel.sheet.binary") != std::string::npos)
            throw Failure("The file '" + name
                + "' is an Excel binary workbook (.xlsb), which this program does not "
                  "open. Open it in a spreadsheet program and save it as an Excel "
                  "workbook (.xlsx) first.");
        else if (contentType.find("wordprocessingml") != std::string::npos)
            throw Failure("The file '" + name
                + "' is a word-processing document, not a workbook. Choose an Excel "
                  "workbook (.xlsx, .xlsm, .xltx or .xltm).");
        else if (contentType.find("presentationml") != std::string::npos)
            throw Failure("The file '" + name
                + "' is a presentation, not a workbook. Choose an Excel workbook "
                  "(.xlsx, .xlsm, .xltx or .xltm).");
        else
            throw Failure("The file '" + name
                + "' is an Office Open XML package but not an Excel workbook (its "
                  "main part is of the type \""
                + contentType + "\").");

        d.workbookPart.Load(d.zip->Read(mainPart), mainPart);
        pugi::xml_node root = d.workbookPart.Root();
        if (!IsMain(root, "workbook"))
            ThrowFault("the part " + mainPart + " is not a workbook part");
        d.mainNs = NamespaceOf(root);
        d.workbookRelations = d.ReadRelationships(mainPart);
        if (auto relsName = d.zip->Find(RelationshipsPartOf(mainPart)))
            d.workbookRels.Load(d.zip->Read(*relsName), *relsName);

        if (pugi::xml_node pr = MainChild(root, "workbookPr")) {
            std::string_view v = PlainAttribute(pr, "date1904").value();
            d.date1904 = v == "1" || v == "true";
        }
        auto relation = [&](std::string_view id) -> const Relationship* {
            for (const Relationship& r : d.workbookRelations)
                if (r.id == id)
                    return &r;
            return nullptr;
        };
        for (pugi::xml_node sheet : MainChildren(MainChild(root, "sheets"), "sheet")) {
            SheetEntry entry;
            entry.info.name = PlainAttribute(sheet, "name").value();
            std::string_view state = PlainAttribute(sheet, "state").value();
            entry.info.state = state == "hidden" ? SheetState::Hidden
                : state == "veryHidden"          ? SheetState::VeryHidden
                                                 : SheetState::Visible;
            std::string_view id = RelIdAttribute(sheet).value();
            const Relationship* r = relation(id);
            if (!r || r->external)
                ThrowFault("the sheet '" + entry.info.name + "' has no part (its relationship \""
                    + std::string(id) + "\" is missing from " + RelationshipsPartOf(mainPart)
                    + ")");
            if (RelTypeIs(r->type, "worksheet"))
                entry.info.kind = SheetKind::Worksheet;
            else if (RelTypeIs(r->type, "chartsheet"))
                entry.info.kind = SheetKind::Chartsheet;
            else if (RelTypeIs(r->type, "dialogsheet"))
                entry.info.kind = SheetKind::Dialogsheet;
            else if (RelTypeIs(r->type, "xlMacrosheet") || RelTypeIs(r->type, "xlIntlMacrosheet"))
                entry.info.kind = SheetKind::Macrosheet;
            else
                ThrowFault("the sheet '" + entry.info.name + "' has a part of an unknown kind");
            auto part = d.zip->Find(r->target);
            if (!part)
                ThrowFault(
                    "the part " + r->target + " of the sheet '" + entry.info.name + "' is missing");
            entry.part = *part;
            d.sheets.push_back(std::move(entry));
        }
        if (d.sheets.empty())
            ThrowFault("it holds no sheet");
        for (const SheetEntry& e : d.sheets)
            d.sheetInfos.push_back(e.info);
        if (pugi::xml_node view = MainChild(MainChild(root, "bookViews"), "workbookView")) {
            int tab = PlainAttribute(view, "activeTab").as_int(0);
            d.activeSheet = tab >= 0 && tab < int(d.sheets.size()) ? tab : 0;
        }
        // The shared strings and the worksheets are read there while the sheet to be asked
        // for first is read here.
        if (saveOnTwoThreads)
            d.StartReadingSheets();
        if (d.reader)
            d.reader->ReadAhead(activeFirst ? d.activeSheet : -1);
        for (const Relationship& r : d.workbookRelations) {
            if (r.external)
                continue;
            if (RelTypeIs(r.type, "styles")) {
                if (auto part = d.zip->Find(r.target)) {
                    TextEncoding encoding;
                    d.styles.Load(PartTextToUtf8(d.zip->Read(*part), *part, encoding), *part);
                }
            } else if (RelTypeIs(r.type, "sharedStrings") && !d.strings) {
                if (auto part = d.zip->Find(r.target)) {
                    if (d.reader)
                        d.strings = d.reader->TakeStrings(*part, *d.zip, d.stringsEncoding);
                    if (!d.strings)
                        d.strings = std::make_unique<SharedStrings>(
                            PartTextToUtf8(d.zip->Read(*part), *part, d.stringsEncoding), *part);
                    d.stringsPart = *part;
                }
            }
        }
    } catch (const Fault& fault) {
        throw Failure(OpenFailure(name, fault.what()));
    } catch (const std::bad_alloc&) {
        throw Failure(OutOfMemory("open the workbook '" + name + "'"));
    } catch (const std::length_error&) {
        throw Failure(OutOfMemory("open the workbook '" + name + "'"));
    }
    return book;
}

void Workbook::Data::StartReadingSheets()
{
    // The worksheets and the shared strings whose compressed bytes can be taken now; any
    // other is read when it is asked for, as on one thread, and fails then if it fails.
    std::vector<SheetReader::Job> jobs;
    std::unique_ptr<SheetReader::StringsJob> stringsJob;
    try {
        // The shared strings Open reads: those of the first relationship whose part is there.
        for (const Relationship& r : workbookRelations) {
            if (r.external || !RelTypeIs(r.type, "sharedStrings"))
                continue;
            const std::optional<std::string> part = zip->Find(r.target);
            if (!part)
                continue;
            try {
                if (std::optional<ZipPackage::Packed> packed = zip->ReadPacked(*part)) {
                    stringsJob = std::make_unique<SheetReader::StringsJob>();
                    stringsJob->part = *part;
                    stringsJob->packed = std::move(*packed);
                }
            } catch (const Fault&) {
            }
            break;
        }
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            if (sheets[i].info.kind != SheetKind::Worksheet)
                continue;
            std::optional<ZipPackage::Packed> packed;
            try {
                packed = zip->ReadPacked(sheets[i].part);
            } catch (const Fault&) {
                continue;
            }
            if (!packed)
                continue;
            SheetReader::Job& job = jobs.emplace_back();
            job.sheetIndex = int(i);
            job.part = sheets[i].part;
            job.packed = std::move(*packed);
        }
        if (!jobs.empty() || stringsJob)
            reader
                = std::make_shared<SheetReader>(std::move(jobs), std::move(stringsJob), textsOnly);
    } catch (...) {
        // No thread or memory to be had: every sheet is read on this one, as it is asked
        // for, and a failure is told then.
    }
}

const std::string& Workbook::Path() const { return d_->path; }

std::string Workbook::Name() const { return d_->DisplayName(); }

PackageKind Workbook::Kind() const { return d_->kind; }

const std::vector<SheetInfo>& Workbook::Sheets() const { return d_->sheetInfos; }

std::vector<int> Workbook::WorksheetIndices() const
{
    std::vector<int> out;
    for (std::size_t i = 0; i < d_->sheets.size(); ++i)
        if (d_->sheets[i].info.kind == SheetKind::Worksheet)
            out.push_back(int(i));
    return out;
}

int Workbook::ActiveSheetIndex() const { return d_->activeSheet; }

int Workbook::FindSheet(std::string_view name) const
{
    for (std::size_t i = 0; i < d_->sheets.size(); ++i)
        if (xml::EqualsIgnoreCase(d_->sheets[i].info.name, name))
            return int(i);
    return -1;
}

Worksheet::Data& Workbook::GetWorksheetData(Data& d, int sheetIndex)
{
    if (sheetIndex < 0 || sheetIndex >= int(d.sheets.size()))
        throw Failure("The workbook '" + d.DisplayName() + "' has no sheet number "
            + std::to_string(sheetIndex + 1) + ".");
    SheetEntry& entry = d.sheets[std::size_t(sheetIndex)];
    if (entry.info.kind != SheetKind::Worksheet)
        throw Failure("The sheet '" + entry.info.name + "' of the workbook '" + d.DisplayName()
            + "' is " + SheetKindName(entry.info.kind)
            + ", not a worksheet, so it has no cells to work on.");
    if (!entry.sheet || entry.sheet->d_->stale) {
        std::unique_ptr<Worksheet::Data> data;
        try {
            if (entry.sheet) {
                // Written over by a save: its index is made again from the text as saved.
                entry.sheet->d_->Reindex();
                return *entry.sheet->d_;
            }
            if (d.reader)
                data = d.reader->Take(sheetIndex, *d.zip, d.strings ? d.strings->Count() : 0);
            if (data) {
                // Read on the second thread: its references join the table's counts.
                data->book = &d;
                const std::vector<std::uint32_t>& references = data->detached->references;
                if (d.strings)
                    for (std::size_t i = 0; i < references.size(); ++i)
                        if (references[i] != 0)
                            d.strings->Reference(std::uint32_t(i), int(references[i]));
                data->detached.reset();
            } else {
                data = std::make_unique<Worksheet::Data>();
                data->book = &d;
                data->sheetIndex = sheetIndex;
                data->textsOnly = d.textsOnly;
                data->part = entry.part;
                data->text = PartTextToUtf8(d.zip->Read(entry.part), entry.part, data->encoding);
                data->Load();
            }
            entry.sheet.reset(new Worksheet(std::move(data)));
            try {
                d.LoadTables(sheetIndex, entry.part);
            } catch (...) {
                entry.sheet.reset();
                d.tablesLoadedFor.erase(entry.part);
                throw;
            }
        } catch (const std::bad_alloc&) {
            throw Failure(OutOfMemory("read the sheet '" + entry.info.name + "'"));
        } catch (const std::length_error&) {
            throw Failure(OutOfMemory("read the sheet '" + entry.info.name + "'"));
        } catch (const Fault& fault) {
            throw Failure("The sheet '" + entry.info.name + "' of the workbook '" + d.DisplayName()
                + "' cannot be read: " + fault.what()
                + ". The file may be damaged: open it in a spreadsheet program to repair it, or "
                  "use a "
                  "backup copy.");
        }
    }
    return *entry.sheet->d_;
}

Worksheet& Workbook::GetWorksheet(int sheetIndex)
{
    GetWorksheetData(*d_, sheetIndex);
    return *d_->sheets[std::size_t(sheetIndex)].sheet;
}

bool Workbook::IsModified() const { return d_->modified; }

void Workbook::Save()
{
    d_->RefuseChangeWhenTextsOnly("saving it");
    Data::NewPackage package;
    try {
        package = d_->BuildPackage();
    } catch (const Fault& fault) {
        throw Failure(
            "The workbook '" + d_->DisplayName() + "' could not be saved: " + fault.what() + ".");
    } catch (const std::bad_alloc&) {
        throw Failure(OutOfMemory("save the workbook '" + d_->DisplayName() + "'"));
    }
    // Over the file that was read, only while it still is that file.
    WriteFileAtomically(
        d_->path, [&](int fd) { d_->WritePackage(package, fd); }, &d_->opened, &d_->opened);
    d_->modified = false;
}

void Workbook::SaveAs(const std::string& path, const ConfirmOverwrite& confirmOverwrite)
{
    d_->RefuseChangeWhenTextsOnly("saving it");
    const std::string name = BaseName(path);
    std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : Lower(name.substr(dot));
    if ((extension == ".xlsx" || extension == ".xlsm" || extension == ".xltx"
            || extension == ".xltm")
        && extension != DefaultExtension(d_->kind))
        throw Failure("The workbook '" + d_->DisplayName() + "' is a " + KindName(d_->kind)
            + " and cannot be saved as '" + name
            + "': a file with that extension would not open. Save " + "it with the extension "
            + DefaultExtension(d_->kind) + ".");
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            throw Failure("The workbook cannot be saved as '" + path
                + "': that is a folder. Choose a file name.");
        const std::string question = "A file named '" + name
            + "' already exists in this location. Do you want to replace it?";
        if (!confirmOverwrite || !confirmOverwrite(question, path))
            throw Failure("The workbook was not saved as '" + path
                + "': a file with that name already exists and "
                  "was kept.");
    }
    Data::NewPackage package;
    try {
        package = d_->BuildPackage();
    } catch (const Fault& fault) {
        throw Failure(
            "The workbook '" + d_->DisplayName() + "' could not be saved: " + fault.what() + ".");
    } catch (const std::bad_alloc&) {
        throw Failure(OutOfMemory("save the workbook '" + d_->DisplayName() + "'"));
    }
    // Saved as the file it was read from (the same file under this name), only while
    // that file is as it was read.
    const bool original = d_->opened.known && lstat(path.c_str(), &info) == 0
        && info.st_dev == d_->opened.device && info.st_ino == d_->opened.inode;
    FileIdentity written;
    WriteFileAtomically(
        path, [&](int fd) { d_->WritePackage(package, fd); }, original ? &d_->opened : nullptr,
        &written);
    d_->opened = written;
    d_->path = path;
    d_->modified = false;
}

} // namespace tavrello::workbook
