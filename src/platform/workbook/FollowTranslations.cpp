// Workbook::FollowTranslations: formulas of the cells, names, tables, conditional
// formats and validation, cached text results, and the recalculation mark. Pivot
// tables and charts have files of their own.
#include "platform/workbook/FormulaLiterals.h"
#include "platform/workbook/FormulaTokens.h"
#include "platform/workbook/WorkbookData.h"
#include "platform/workbook/XmlScanner.h"
#include "platform/workbook/XmlText.h"

#include "platform/workbook/Fault.h"

#include <map>

namespace tavrello::workbook {

namespace {

using xml::Scanner;

constexpr std::size_t kNone = std::string::npos;

// Where the formula text and the cached value sit in one cell's XML.
struct CellSpans {
    std::size_t formulaStart = kNone, formulaEnd = kNone;
    std::size_t valueStart = kNone, valueEnd = kNone;
    bool shared = false; // t="shared"
    std::string sharedIndex; // si
};

CellSpans FindSpans(std::string_view cellXml, const std::string& part, const std::string& mainNs)
{
    CellSpans spans;
    Scanner s(cellXml, part, mainNs);
    while (true) {
        Scanner::Token t = s.Next();
        if (t == Scanner::Token::End)
            break;
        if (t != Scanner::Token::StartElement || !xml::IsMainNs(s.Namespace()) || s.Depth() != 2)
            continue;
        bool formula = s.Local() == "f";
        if (!formula && s.Local() != "v")
            continue;
        if (formula) {
            if (const xml::Attribute* type = s.Find("t"))
                spans.shared = type->raw == "shared";
            if (const xml::Attribute* si = s.Find("si"))
                spans.sharedIndex = std::string(si->raw);
        }
        if (s.SelfClosing())
            continue;
        if (s.Next() != Scanner::Token::Text || s.IsCData())
            continue;
        (formula ? spans.formulaStart : spans.valueStart) = s.TokenStart();
        (formula ? spans.formulaEnd : spans.valueEnd) = s.TokenEnd();
    }
    return spans;
}

// False when the formula of a cell whose result is no text has nothing to follow: no
// text literal ('"' between tags, or an escape that may stand for one) and no formula
// shared with other cells. Anything unusual gives true.
bool MayHoldTextLiteral(std::string_view cellXml)
{
    if (cellXml.find("shared") != std::string_view::npos)
        return true;
    const std::size_t tagEnd = cellXml.find('>');
    bool inTag = false;
    for (std::size_t i = tagEnd == std::string_view::npos ? 0 : tagEnd + 1; i < cellXml.size();
         ++i) {
        const char c = cellXml[i];
        if (c == '&' || (c == '"' && !inTag))
            return true;
        if (c == '<')
            inTag = true;
        else if (c == '>')
            inTag = false;
    }
    return false;
}

// True when the formula cell whose element starts at `start` in `text`, as read, plainly
// has nothing to follow: past its start tag, no '"' and no escape in its text, and no
// attribute (a shared formula's t="shared") nor anything but elements and text up to its
// end tag. One walk over its bytes, which also finds where it ends; anything unusual gives
// false, and the cell is then looked at whole. (Most formulas compute numbers: a workbook
// may hold hundreds of thousands of them.)
bool PlainlyNoTextLiteral(std::string_view text, std::size_t start)
{
    const std::size_t n = text.size();
    const std::size_t tagEnd = StartTagEnd(text.substr(start));
    if (tagEnd == std::string_view::npos)
        return false;
    std::size_t p = start + tagEnd;
    if (text[p - 1] == '/')
        return false;
    int depth = 0;
    for (++p; p < n;) {
        const char c = text[p];
        if (c == '"' || c == '&')
            return false;
        if (c != '<') {
            ++p;
            continue;
        }
        const char next = p + 1 < n ? text[p + 1] : '\0';
        if (next == '!' || next == '?')
            return false;
        if (next == '/' && depth == 0)
            return true;
        for (p += 2; p < n && text[p] != '>'; ++p) {
            if (text[p] == '"' || text[p] == '\'')
                return false;
        }
        if (p >= n)
            return false;
        if (next == '/')
            --depth;
        else if (text[p - 1] != '/')
            ++depth;
        ++p;
    }
    return false;
}

std::optional<std::string> Decoded(std::string_view raw)
{
    std::string out;
    if (!xml::DecodeXml(raw, out))
        return std::nullopt;
    return out;
}

} // namespace

void Worksheet::Data::FollowTranslations(
    const TranslationTable& table, TranslationFollowUp& followUp)
{
    std::map<std::string, std::string> sharedFormulas; // si -> the master's formula, as now
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const CellRec& cell = cells[i];
        if (!(cell.flags & CellRec::Formula))
            continue;
        // A formula as read that holds no '"' cannot hold a text literal.
        if (CellKind(cell.kind) != CellKind::FormulaString && !cell.edited
            && (!formulasMayHoldQuotes || PlainlyNoTextLiteral(text, StartOf(cell))))
            continue;
        std::string_view cellXml = CellXml(cell);
        if (CellKind(cell.kind) != CellKind::FormulaString && !MayHoldTextLiteral(cellXml))
            continue;
        CellSpans spans = FindSpans(cellXml, part, mainNs);
        std::string formula;
        std::optional<std::string> newFormula;
        if (spans.formulaStart != kNone) {
            auto decoded = Decoded(
                cellXml.substr(spans.formulaStart, spans.formulaEnd - spans.formulaStart));
            if (!decoded)
                continue;
            formula = std::move(*decoded);
            newFormula = formula::TranslateLiterals(formula, table, followUp);
            if (newFormula) {
                formula = *newFormula;
                ++followUp.formulas;
            }
            if (spans.shared && !spans.sharedIndex.empty())
                sharedFormulas[spans.sharedIndex] = formula;
        } else if (spans.shared) {
            auto master = sharedFormulas.find(spans.sharedIndex);
            if (master == sharedFormulas.end())
                continue;
            formula = master->second;
        }
        // The cached text result: where the formula only passes texts through, a
        // result that was a translated text is now its translation.
        std::optional<std::string> newValue;
        if (CellKind(cell.kind) == CellKind::FormulaString && spans.valueStart != kNone
            && !formula.empty() && formula::PassesTextThrough(formula)) {
            std::string cached = RawValue(cell);
            std::string decoded;
            xml::DecodeOoxml(cached, decoded);
            newValue = table.Find(decoded, false);
        }
        if (!newFormula && !newValue)
            continue;
        std::string updated;
        std::size_t copied = 0;
        if (newFormula) {
            updated.append(cellXml.substr(0, spans.formulaStart));
            xml::EscapeText(*newFormula, updated);
            copied = spans.formulaEnd;
        }
        if (newValue) {
            updated.append(cellXml.substr(copied, spans.valueStart - copied));
            xml::EncodeOoxmlText(*newValue, updated);
            copied = spans.valueEnd;
            ++followUp.cachedResults;
        }
        updated.append(cellXml.substr(copied));
        SetCellXml(i, updated);
        if (newValue) {
            // Kept like an inline string: its length, then its text.
            CellRec& changed = cells[i];
            const auto length = std::uint32_t(newValue->size());
            changed.value = std::uint32_t(inlinePool.size());
            inlinePool.append(reinterpret_cast<const char*>(&length), 4);
            inlinePool += *newValue;
            changed.flags |= CellRec::CachedInPool;
            changed.flags &= std::uint8_t(~CellRec::Escaped);
        }
    }

    // Conditional formats and data validation, their extension forms included. A
    // literal list of a validation ("Paid,Open") is a list of texts to show, not a
    // formula literal: it is left to the translation of validation lists.
    bool listValidation = false;
    RewriteOuterFormulas(
        [&](Scanner& s) {
            if (s.Local() == "dataValidation") {
                const xml::Attribute* type = s.Find("type");
                listValidation = type && type->raw == "list";
                return true;
            }
            if (s.Local() == "cfRule") {
                listValidation = false;
                // Text rules (contains, begins with, ends with) keep the text beside their
                // formula.
                if (const xml::Attribute* ruleText = s.Find("text")) {
                    std::string value = s.Decode(*ruleText);
                    if (auto translated = table.Find(value, true))
                        EditText(ruleText->valueStart, ruleText->valueStart + ruleText->raw.size(),
                            *translated, true);
                }
                return true;
            }
            return false;
        },
        [&](std::string_view formula) -> std::optional<std::string> {
            if (listValidation) {
                auto tokens = formula::Tokenize(formula);
                if (tokens.size() == 1 && tokens[0].kind == formula::TokenKind::String)
                    return std::nullopt;
            }
            auto translated = formula::TranslateLiterals(formula, table, followUp);
            if (translated)
                ++followUp.formulas;
            return translated;
        });
}

std::vector<std::string> Workbook::Data::PartsOfType(std::string_view contentType) const
{
    std::vector<std::string> out;
    for (pugi::xml_node n : contentTypes.Root().children()) {
        if (LocalName(n.name()) != "Override")
            continue;
        if (std::string_view(PlainAttribute(n, "ContentType").value()) != contentType)
            continue;
        std::string name = PlainAttribute(n, "PartName").value();
        if (!name.empty() && name.front() == '/')
            name.erase(0, 1);
        if (auto stored = zip->Find(name))
            out.push_back(*stored);
    }
    return out;
}

TranslationFollowUp Workbook::FollowTranslations(const TranslationTable& table)
{
    TranslationFollowUp followUp;
    Data& d = *d_;
    d.RefuseChangeWhenTextsOnly("following the translations");
    if (table.Empty())
        return followUp;
    try {
        for (std::size_t i = 0; i < d.sheets.size(); ++i)
            if (d.sheets[i].info.kind == SheetKind::Worksheet)
                GetWorksheetData(d, int(i));
        bool hasFormulas = false;
        for (SheetEntry& entry : d.sheets) {
            if (!entry.sheet)
                continue;
            Worksheet::Data& sheet = *entry.sheet->d_;
            for (std::size_t c = 0; c < sheet.cells.size() && !hasFormulas; ++c)
                hasFormulas = sheet.cells[c].flags & CellRec::Formula;
            sheet.FollowTranslations(table, followUp);
        }
        pugi::xml_node root = d.workbookPart.Root();
        for (pugi::xml_node name : MainChildren(MainChild(root, "definedNames"), "definedName")) {
            if (auto translated = formula::TranslateLiterals(name.text().get(), table, followUp)) {
                name.text().set(translated->c_str());
                d.workbookPart.dirty = true;
                ++followUp.formulas;
            }
        }
        for (TableInfo& info : d.tables) {
            for (pugi::xml_node column : info.columnNodes) {
                for (const char* formulaName : { "calculatedColumnFormula", "totalsRowFormula" }) {
                    pugi::xml_node f = MainChild(column, formulaName);
                    if (!f)
                        continue;
                    if (auto translated
                        = formula::TranslateLiterals(f.text().get(), table, followUp)) {
                        f.text().set(translated->c_str());
                        info.part->dirty = true;
                        ++followUp.formulas;
                    }
                }
            }
        }
        d.FollowInPivotTables(table, followUp);
        d.FollowInCharts(table, followUp);
        if (hasFormulas) {
            // Cached results of formulas over the translated cells are stale: the
            // spreadsheet program recalculates them when it opens the file.
            pugi::xml_node calc = MainChild(root, "calcPr");
            if (!calc) {
                pugi::xml_node after;
                for (const char* before :
                    { "sheets", "functionGroups", "externalReferences", "definedNames" })
                    if (pugi::xml_node n = MainChild(root, before))
                        after = n;
                if (after) {
                    std::string qname(root.name());
                    std::size_t colon = qname.find(':');
                    std::string prefix
                        = colon == std::string::npos ? "" : qname.substr(0, colon + 1);
                    calc = root.insert_child_after((prefix + "calcPr").c_str(), after);
                }
            }
            if (calc) {
                pugi::xml_attribute full = PlainAttribute(calc, "fullCalcOnLoad");
                if (!full)
                    full = calc.append_attribute("fullCalcOnLoad");
                if (std::string_view(full.value()) != "1") {
                    full.set_value("1");
                    d.workbookPart.dirty = true;
                }
            }
        }
        if (followUp.Changed() || d.workbookPart.dirty)
            d.modified = true;
    } catch (const Fault& fault) {
        throw Failure("The workbook '" + d.DisplayName()
            + "' could not be brought in line with its translated cells: " + fault.what() + ".");
    } catch (const std::bad_alloc&) {
        throw Failure("There is not enough memory to update the formulas of the workbook '"
            + d.DisplayName() + "'. Close other programs and try again.");
    }
    return followUp;
}

} // namespace tavrello::workbook
