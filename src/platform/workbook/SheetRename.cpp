// Renaming a sheet, and every reference to it with it.
#include "platform/workbook/Fault.h"
#include "platform/workbook/WorkbookData.h"
#include "platform/workbook/XmlScanner.h"
#include "platform/workbook/XmlText.h"

#include <functional>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrello::workbook {

namespace {

using Rewrite = std::function<std::optional<std::string>(std::string_view)>;

// Whether `text` holds `a` or `b`: one walk over a sheet's text, where memchr would read it
// twice when it holds neither (most sheets).
bool HoldsEither(std::string_view text, char a, char b)
{
    // With SSE2 it checks 64 bytes per step as four 16-byte compares joined by OR; the byte loop
    // then handles the rest, or the whole text when SSE2 is not built in.
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i wantA = _mm_set1_epi8(a), wantB = _mm_set1_epi8(b);
    const auto found = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
        return _mm_or_si128(_mm_cmpeq_epi8(v, wantA), _mm_cmpeq_epi8(v, wantB));
    };
    for (; i + 64 <= text.size(); i += 64) {
        const __m128i any = _mm_or_si128(
            _mm_or_si128(found(i), found(i + 16)), _mm_or_si128(found(i + 32), found(i + 48)));
        if (_mm_movemask_epi8(any))
            return true;
    }
#endif
    for (; i < text.size(); ++i) {
        if (text[i] == a || text[i] == b)
            return true;
    }
    return false;
}

// The longest start of `text` of at most `units` UTF-16 units, cut between characters.
std::string CutToUnits(const std::string& text, std::size_t units)
{
    // Counts units the same way ValidSheetName does; the trailing spaces are dropped so a name cut
    // before a suffix does not carry a double space.
    std::size_t used = 0, i = 0;
    while (i < text.size()) {
        auto u = static_cast<unsigned char>(text[i]);
        std::size_t len = u < 0x80 ? 1 : u < 0xE0 ? 2 : u < 0xF0 ? 3 : 4;
        std::size_t w = len == 4 ? 2 : 1;
        if (used + w > units)
            break;
        used += w;
        i += len;
    }
    std::string out = text.substr(0, std::min(i, text.size()));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

constexpr std::string_view kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// Walks the element children depth first. An element that `isFormula` accepts has its whole text
// rewritten and is not descended into. `changed` is only ever set, so the caller starts it at
// false.
void RewriteTree(
    pugi::xml_node node, bool (*isFormula)(pugi::xml_node), const Rewrite& rewrite, bool& changed)
{
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        if (isFormula(n)) {
            if (auto renamed = rewrite(n.text().get())) {
                n.text().set(renamed->c_str());
                changed = true;
            }
            continue;
        }
        RewriteTree(n, isFormula, rewrite, changed);
    }
}

} // namespace

// Takes the text of the cell's first main-namespace <f>, decodes it, rewrites it, and splices the
// escaped result into the same span, so the rest of the cell XML stays byte for byte. It returns
// silently for a self-closing <f>, a CDATA or missing text, a failed decode, or a rewrite that
// changes nothing.
void Worksheet::Data::RewriteCellFormula(std::size_t index, const Rewrite& rewrite)
{
    std::string_view xmlText = CellXml(cells[index]);
    xml::Scanner s(xmlText, part, mainNs);
    std::size_t spanStart = 0, spanEnd = 0;
    bool found = false;
    while (!found) {
        xml::Scanner::Token t = s.Next();
        if (t == xml::Scanner::Token::End)
            break;
        if (t == xml::Scanner::Token::StartElement && s.Local() == "f"
            && xml::IsMainNs(s.Namespace())) {
            if (!s.SelfClosing() && s.Next() == xml::Scanner::Token::Text && !s.IsCData()) {
                spanStart = s.TokenStart();
                spanEnd = s.TokenEnd();
                found = true;
            }
            // The search stops at the first <f> even when it has no usable text.
            break;
        }
    }
    std::string formula;
    if (!found || !xml::DecodeXml(xmlText.substr(spanStart, spanEnd - spanStart), formula))
        return;
    auto renamed = rewrite(formula);
    if (!renamed)
        return;
    std::string updated(xmlText.substr(0, spanStart));
    xml::EscapeText(*renamed, updated);
    updated.append(xmlText.substr(spanEnd));
    SetCellXml(index, updated);
}

// Formulas of a worksheet: its cells, conditional formats and data validation (their
// extension forms too) and the places its hyperlinks lead to.
void Worksheet::Data::RewriteFormulas(const Rewrite& rewrite, char needed)
{
    Worksheet::Data& sheet = *this;
    // A null-terminated set for find_first_of. '&' is in it because in the XML a mark can stand
    // behind an escape that begins with '&'.
    const char marks[] = { needed, '&', '\0' };
    // A sheet whose text as read holds neither mark has no cell as read that needs a
    // look (most sheets: a sheet name in a formula is rare); only cells written since do.
    // The text as read does not change: it is looked at once (a rename of each sheet
    // reads every sheet).
    if (needed == '!' && sheet.textHoldsMarks < 0)
        sheet.textHoldsMarks
            = sheet.formulasMayHoldMarks && HoldsEither(sheet.text, '!', '&') ? 1 : 0;
    // With no mark every formula cell is looked at. For '!' the answer is kept in textHoldsMarks,
    // which is -1 until the first scan and 0 or 1 after it; any other mark scans the text on each
    // call.
    const bool marksInText = !needed
        || (needed == '!' ? sheet.textHoldsMarks == 1 : HoldsEither(sheet.text, needed, '&'));
    for (std::size_t i = 0; i < sheet.cells.size(); ++i) {
        const CellRec& cell = sheet.cells[i];
        if (!(cell.flags & CellRec::Formula))
            continue;
        // When the text as read lacks the marks, only cells edited since then, and not retyped,
        // can hold one.
        if (!marksInText && (!cell.edited || sheet.IsRetyped(cell)))
            continue;
        // This checks the cell's current XML, which can differ from the text as read once the cell
        // is edited.
        if (needed && sheet.CellXml(cell).find_first_of(marks) == std::string_view::npos)
            continue;
        sheet.RewriteCellFormula(i, rewrite);
    }
    // The callback returns false for any element other than a main-namespace hyperlink. A
    // hyperlink's location attribute, when present and readable, is rewritten in place through
    // EditText.
    sheet.RewriteOuterFormulas(
        [&](xml::Scanner& s) {
            if (!xml::IsMainNs(s.Namespace()) || s.Local() != "hyperlink")
                return false;
            const xml::Attribute* location = s.Find("location");
            if (!location)
                return true;
            auto current = sheet.CurrentText(location->valueStart, location->raw, true);
            if (!current)
                return true;
            if (auto renamed = rewrite(*current))
                sheet.EditText(location->valueStart, location->valueStart + location->raw.size(),
                    *renamed, true);
            return true;
        },
        rewrite);
}

// Gives the sheet a valid, unique name and returns it, which can differ from `wanted`. Every part
// that can name the sheet is loaded first; the rename then rewrites sheet formulas, defined names,
// table and chart formulas, pivot cache sources, the document properties and the sheet list, and
// records the new name last.
std::string Workbook::Data::RenameSheet(int sheetIndex, std::string_view wanted)
{
    if (sheetIndex < 0 || sheetIndex >= int(sheets.size()))
        throw Failure("The workbook '" + DisplayName() + "' has no sheet number "
            + std::to_string(sheetIndex + 1) + ".");
    const std::string oldName = sheets[std::size_t(sheetIndex)].info.name;
    const std::string base = ValidSheetName(wanted);
    if (base.empty())
        throw Failure("\"" + std::string(wanted)
            + "\" cannot be made a valid sheet name, so the sheet '" + oldName
            + "' keeps its name.");
    auto taken = [&](const std::string& candidate) {
        for (std::size_t j = 0; j < sheets.size(); ++j)
            if (int(j) != sheetIndex && xml::EqualsIgnoreCase(sheets[j].info.name, candidate))
                return true;
        return false;
    };
    std::string name = base;
    // If "Data" is taken, it tries "Data (2)", then "Data (3)", and so on. Each try is cut from
    // `base` to 31 units minus the ASCII suffix, so suffixes never pile up and the name stays
    // within 31 units.
    for (int n = 2; taken(name); ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        name = CutToUnits(base, 31 - suffix.size()) + suffix;
    }
    // The comparison is exact, so a change only in letter case goes on and is written.
    if (name == oldName)
        return name;

    // Everything that can name the sheet is read before anything changes, so that a
    // damaged part fails the rename without leaving half of it behind.
    std::vector<XmlPart*> charts, pivots;
    XmlPart* app = nullptr;
    // SheetData loads each worksheet here, so any Fault it throws comes before the first edit.
    try {
        for (std::size_t i = 0; i < sheets.size(); ++i)
            if (sheets[i].info.kind == SheetKind::Worksheet)
                SheetData(int(i));
        for (const auto& [chart, sheet] : ChartParts())
            if (XmlPart* part = OtherPart(chart))
                charts.push_back(part);
        for (const Relationship& r : workbookRelations)
            if (!r.external && RelTypeIs(r.type, "pivotCacheDefinition"))
                if (XmlPart* part = OtherPart(r.target))
                    pivots.push_back(part);
        for (const Relationship& r : ReadRelationships(""))
            if (!r.external && RelTypeIs(r.type, "extended-properties"))
                app = OtherPart(r.target);
    } catch (const Fault& fault) {
        // A Fault from reading becomes a Failure that says the sheet kept its old name.
        throw Failure("The sheet '" + oldName + "' keeps its name: the workbook '" + DisplayName()
            + "' cannot be read: " + fault.what() + ".");
    }

    // The lambda holds oldName and name by reference; both outlive every use of it in this method.
    const Rewrite rewrite
        = [&](std::string_view formula) { return RenameSheetReferences(formula, oldName, name); };
    // A reference to a sheet, or a text that INDIRECT reads as one, holds a '!'.
    for (std::size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].sheet)
            SheetData(int(i)).RewriteFormulas(rewrite, '!');

    pugi::xml_node root = workbookPart.Root();
    // Defined names are rewritten in the workbook tree, and the part is marked dirty only when one
    // of them changes.
    for (pugi::xml_node definedName : MainChildren(MainChild(root, "definedNames"), "definedName"))
        if (auto renamed = rewrite(definedName.text().get())) {
            definedName.text().set(renamed->c_str());
            workbookPart.dirty = true;
        }
    for (TableInfo& table : tables) {
        bool changed = false;
        RewriteTree(
            table.part->Root(),
            [](pugi::xml_node n) {
                std::string_view local = LocalName(n.name());
                return local == "calculatedColumnFormula" || local == "totalsRowFormula";
            },
            rewrite, changed);
        // The |= keeps a table part dirty from earlier edits even when nothing changed here.
        table.part->dirty |= changed;
    }
    for (XmlPart* chart : charts) {
        bool changed = false;
        RewriteTree(
            chart->Root(),
            [](pugi::xml_node n) {
                // Only <f> elements in the chart namespace hold formulas; other elements named f
                // are left alone.
                return LocalName(n.name()) == "f" && NamespaceOf(n) == kChartNs;
            },
            rewrite, changed);
        chart->dirty |= changed;
    }
    for (XmlPart* pivot : pivots) {
        pugi::xml_node source
            = MainChild(MainChild(pivot->Root(), "cacheSource"), "worksheetSource");
        pugi::xml_attribute sheet = PlainAttribute(source, "sheet");
        // A pivot cache names its source sheet in the sheet attribute of worksheetSource, compared
        // ignoring case like the formulas.
        if (sheet && xml::EqualsIgnoreCase(sheet.value(), oldName)) {
            sheet.set_value(name.c_str());
            pivot->dirty = true;
        }
    }
    // Walks the properties tree with an explicit stack. An lpstr equal to oldName, compared
    // exactly, is renamed only when it has a TitlesOfParts ancestor, so equal text elsewhere
    // stays.
    if (app) {
        // The document properties list the sheet names for file browsers.
        std::vector<pugi::xml_node> stack { app->Root() };
        while (!stack.empty()) {
            pugi::xml_node n = stack.back();
            stack.pop_back();
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element)
                    stack.push_back(c);
            if (LocalName(n.name()) == "lpstr" && oldName == n.text().get()) {
                pugi::xml_node p = n.parent();
                while (p && LocalName(p.name()) != "TitlesOfParts")
                    p = p.parent();
                if (p) {
                    n.text().set(name.c_str());
                    app->dirty = true;
                }
            }
        }
    }
    // Only the first <sheet> with exactly the old name is renamed, then the loop stops.
    for (pugi::xml_node sheet : MainChildren(MainChild(root, "sheets"), "sheet"))
        if (oldName == PlainAttribute(sheet, "name").value()) {
            PlainAttribute(sheet, "name").set_value(name.c_str());
            workbookPart.dirty = true;
            break;
        }
    // Both in-memory name records are updated last, after every part has been rewritten.
    sheets[std::size_t(sheetIndex)].info.name = name;
    sheetInfos[std::size_t(sheetIndex)].name = name;
    modified = true;
    return name;
}

} // namespace tavrello::workbook
