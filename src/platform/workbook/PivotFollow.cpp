// Pivot caches over translated cells, and their pivot tables, brought in line with
// a run's translations: a refresh then finds the same fields and items, and keeps
// its filters and sums. A cache follows only what its source range shows now: a
// field name when its header cell holds the translation, an item when its column
// holds the translation and no longer the text.
#include "platform/workbook/FormulaTokens.h"
#include "platform/workbook/WorkbookData.h"
#include "platform/workbook/XmlText.h"

#include <map>
#include <set>
#include <unordered_set>

namespace tavrello::workbook {

namespace {

// The content type by which PartsOfType finds every pivot table part of the package.
constexpr std::string_view kPivotTableType
    = "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml";

// A cache source once resolved: the index of its sheet in `sheets` and the range's block, whose
// first row holds the field headers.
struct Source {
    int sheetIndex = -1;
    CellBlock block;
};

// Per cache field: what its source column shows now, the answers already given for its items, and
// whether its items must stay as they are.
struct FieldFollow {
    std::unordered_set<std::string> texts; // the column's texts below the header, as now
    std::map<std::string, std::optional<std::string>> decided; // item -> its new text
    bool refuse = false;

    // The translation an item takes, if its column shows it in place of the item.
    std::optional<std::string> Item(const std::string& item, const TranslationTable& table)
    {
        // Once a field is refused (calculated, not from the source, past the range's last column,
        // or with clashing items), every item of it keeps its text.
        if (refuse)
            return std::nullopt;
        // Memoised, so a field's shared items and its record values get the same answer for the
        // same text.
        auto found = decided.find(item);
        if (found != decided.end())
            return found->second;
        std::optional<std::string> out;
        // An item follows only when the column holds its translation and no longer holds the item
        // itself. Example: for "Apple" translated as "Apfel" and column texts {"Apfel", "Birne"},
        // the result is "Apfel". If "Apple" is still in the column, the item stays.
        if (auto t = table.Find(item, false); t && texts.count(*t) && !texts.count(item))
            out = *t;
        decided.emplace(item, out);
        return out;
    }
};

// Reads through DecodeName, so lookups and comparisons see the decoded text. SetAttr writes back
// through EncodeName.
std::string Attr(pugi::xml_node node, const char* name)
{
    return DecodeName(PlainAttribute(node, name).value());
}

void SetAttr(pugi::xml_node node, const char* name, const std::string& value)
{
    PlainAttribute(node, name).set_value(EncodeName(value).c_str());
}

} // namespace

// Groups pivot tables by cache and resolves each cache's source range. It then renames fields,
// shared items and inline record values, and finally translates the captions of the pivot tables
// built on that cache. Every change marks its part dirty and counts in `followUp`. A refused cache
// or field is reported as a sentence in `followUp.refused`.
void Workbook::Data::FollowInPivotTables(
    const TranslationTable& table, TranslationFollowUp& followUp)
{
    // Each cache once, with the pivot tables built on it.
    std::map<std::string, std::vector<std::string>> tablesOfCache;
    // Keyed by the cache part, so a cache shared by several pivot tables is handled once.
    for (const std::string& pivot : PartsOfType(kPivotTableType))
        for (const Relationship& r : ReadRelationships(pivot))
            if (!r.external && RelTypeIs(r.type, "pivotCacheDefinition"))
                tablesOfCache[r.target].push_back(pivot);

    for (auto& [cachePart, pivots] : tablesOfCache) {
        // A cache part that cannot be found is passed over without a message.
        XmlPart* cachePtr = OtherPart(cachePart);
        if (!cachePtr)
            continue;
        XmlPart& cache = *cachePtr;
        pugi::xml_node root = cache.Root();
        pugi::xml_node sourceNode = MainChild(root, "cacheSource");
        pugi::xml_node ws = MainChild(sourceNode, "worksheetSource");
        auto refuse = [&](const std::string& why) {
            followUp.refused.push_back(
                "The pivot cache " + cachePart + " was left as it was: " + why + ".");
        };
        // Only a worksheetSource inside a source of type "worksheet" is followed. One carrying a
        // relationship id is refused too.
        if (std::string_view(PlainAttribute(sourceNode, "type").value()) != "worksheet" || !ws
            || RelIdAttribute(ws)) {
            refuse("its data does not come from a range of this workbook");
            continue;
        }
        // The source: a range on a sheet, a table, or a defined name for a range.
        std::optional<Source> source;
        std::string sheetName = Attr(ws, "sheet");
        std::string ref = Attr(ws, "ref");
        std::string name = Attr(ws, "name");
        // A sheet with a ref is tried first. Sheet names compare exactly here, while table and
        // defined names below ignore letter case.
        if (!ref.empty() && !sheetName.empty()) {
            int index = 0;
            for (; index < int(sheets.size()); ++index)
                if (sheets[std::size_t(index)].info.name == sheetName)
                    break;
            auto block = ParseBlock(ref);
            // An unknown sheet or an unparsable ref leaves `source` empty, so the cache is refused
            // below.
            if (index < int(sheets.size()) && block)
                source = Source { index, *block };
        } else if (!name.empty()) {
            // No break: when several tables match by name or display name, the last one wins.
            for (const TableInfo& info : tables)
                if (xml::EqualsIgnoreCase(info.name, name)
                    || xml::EqualsIgnoreCase(info.displayName, name))
                    source = Source { info.sheetIndex, info.ref };
            if (!source) {
                // Only workbook-wide names (no localSheetId) count. The first matching one
                // decides, resolved or not, because every path through the body ends in break.
                for (pugi::xml_node n :
                    MainChildren(MainChild(workbookPart.Root(), "definedNames"), "definedName")) {
                    if (!xml::EqualsIgnoreCase(PlainAttribute(n, "name").value(), name)
                        || PlainAttribute(n, "localSheetId"))
                        continue;
                    std::string_view f = n.text().get();
                    auto tokens = formula::Tokenize(f);
                    // The name must be exactly one sheet-prefixed reference. A formula or a list
                    // of areas gives no source.
                    if (tokens.size() != 1 || tokens[0].kind != formula::TokenKind::Reference
                        || !tokens[0].HasSheetPrefix())
                        break;
                    auto prefix = formula::ParseSheetPrefix(tokens[0].Prefix(f));
                    auto block = ParseBlock(tokens[0].Body(f));
                    // A prefix naming another workbook, or a 3-D span of sheets, gives no source.
                    if (!prefix || !prefix->book.empty() || !prefix->last.empty() || !block)
                        break;
                    for (int index = 0; index < int(sheets.size()); ++index)
                        if (sheets[std::size_t(index)].info.name == prefix->first)
                            source = Source { index, *block };
                    break;
                }
            }
        }
        // The source must be a worksheet whose sheet data is loaded.
        if (!source || sheets[std::size_t(source->sheetIndex)].info.kind != SheetKind::Worksheet
            || !sheets[std::size_t(source->sheetIndex)].sheet) {
            refuse("its source range was not found in this workbook");
            continue;
        }
        Worksheet& sheet = *sheets[std::size_t(source->sheetIndex)].sheet;
        const CellBlock& block = source->block;

        std::vector<pugi::xml_node> fields
            = MainChildren(MainChild(root, "cacheFields"), "cacheField");
        // A single formula field anywhere in the cache blocks every field rename, since formulas
        // name fields by their current names.
        bool calculated = false;
        for (pugi::xml_node field : fields)
            calculated = calculated || PlainAttribute(field, "formula");
        std::vector<FieldFollow> follow(fields.size());
        // Only source fields take a record position. Example: fields [A, calculated, B] give
        // recordField = [0, 2].
        std::vector<int> recordField; // record position -> field
        // Source fields take the range's columns in order, from the first column on.
        int column = block.firstColumn;
        for (std::size_t k = 0; k < fields.size(); ++k) {
            pugi::xml_node field = fields[k];
            bool fromSource = !PlainAttribute(field, "formula")
                && std::string_view(PlainAttribute(field, "databaseField").value()) != "0";
            if (!fromSource) {
                follow[k].refuse = true;
                continue;
            }
            recordField.push_back(int(k));
            // A source field past the last column keeps its record position, but its items stay as
            // they are.
            if (column > block.lastColumn) {
                follow[k].refuse = true;
                continue;
            }
            // When the range is only its header row, `below` is empty and the StoredCells scan is
            // skipped.
            CellBlock below { block.firstRow + 1, column, block.lastRow, column };
            if (below.firstRow <= below.lastRow)
                for (CellPosition p : sheet.StoredCells(below))
                    if (sheet.IsTextConstant(p.row, p.column))
                        follow[k].texts.insert(sheet.Value(p.row, p.column));
            // The field's name follows its header cell.
            std::string current = Attr(field, "name");
            auto t = table.Find(current, false);
            // The name follows only when the header cell now reads the translation. Example: field
            // "Region", translation "Gebiet", header cell "Gebiet" gives a rename.
            if (t && sheet.Value(block.firstRow, column) == *t) {
                bool clash = false;
                // Compares, ignoring case, with the other fields' names as they stand now,
                // including fields renamed earlier in this loop.
                for (pugi::xml_node other : fields)
                    clash = clash
                        || (other != field && xml::EqualsIgnoreCase(Attr(other, "name"), *t));
                if (clash) {
                    refuse("the field name '" + *t + "' would be there twice");
                } else if (calculated) {
                    refuse("its calculated fields name the field '" + current + "' in formulas");
                } else {
                    SetAttr(field, "name", *t);
                    cache.dirty = true;
                    ++followUp.pivotFields;
                }
            }
            // The column moves on for every source field within the range, whether or not its name
            // changed.
            ++column;
        }

        // Shared items: all of a field's texts follow, or none when two would meet.
        for (std::size_t k = 0; k < fields.size(); ++k) {
            // Only string items (s) are considered; other item kinds are never touched.
            std::vector<pugi::xml_node> items;
            for (pugi::xml_node item : MainChild(fields[k], "sharedItems").children())
                if (IsMain(item, "s"))
                    items.push_back(item);
            if (items.empty() || follow[k].refuse)
                continue;
            std::set<std::string> after;
            std::vector<std::optional<std::string>> changes;
            bool clash = false;
            for (pugi::xml_node item : items) {
                std::string v = Attr(item, "v");
                auto t = follow[k].Item(v, table);
                changes.push_back(t);
                // Items that do not change count with their own text, folded for case. Example:
                // "Apple" becoming "Apfel" beside an existing "Apfel" clashes, and the whole field
                // is refused.
                clash = clash || !after.insert(xml::FoldCase(t ? *t : v)).second;
            }
            if (clash) {
                refuse("two items of the field '" + Attr(fields[k], "name")
                    + "' would have the same text");
                // This also keeps the field's record values below unchanged, so records and shared
                // items stay consistent.
                follow[k].refuse = true;
                continue;
            }
            // Written only after the whole field passed the clash check.
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (!changes[i])
                    continue;
                SetAttr(items[i], "v", *changes[i]);
                cache.dirty = true;
                ++followUp.pivotItems;
            }
        }

        // Records hold the values of fields without shared items in place.
        for (const Relationship& r : ReadRelationships(cachePart)) {
            if (r.external || !RelTypeIs(r.type, "pivotCacheRecords"))
                continue;
            XmlPart* recordsPtr = OtherPart(r.target);
            if (!recordsPtr)
                continue;
            XmlPart& records = *recordsPtr;
            for (pugi::xml_node record : MainChildren(records.Root(), "r")) {
                // The position counts every element child of a record, whatever its kind, so it
                // lines up with recordField.
                std::size_t position = 0;
                for (pugi::xml_node value : record.children()) {
                    if (value.type() != pugi::node_element)
                        continue;
                    std::size_t at = position++;
                    // Only inline strings are changed. Values past the mapped fields are skipped.
                    if (!IsMain(value, "s") || at >= recordField.size())
                        continue;
                    FieldFollow& f = follow[std::size_t(recordField[at])];
                    // Goes through the same memo as the shared items. Each changed record value
                    // adds to pivotItems.
                    if (auto t = f.Item(Attr(value, "v"), table)) {
                        SetAttr(value, "v", *t);
                        records.dirty = true;
                        ++followUp.pivotItems;
                    }
                }
            }
        }

        // The pivot tables' own captions, item names and label filters.
        std::set<std::string> fieldNames;
        for (pugi::xml_node field : fields)
            fieldNames.insert(xml::FoldCase(Attr(field, "name")));
        for (const std::string& pivotPart : pivots) {
            XmlPart* pivotPtr = OtherPart(pivotPart);
            if (!pivotPtr)
                continue;
            XmlPart& pivot = *pivotPtr;
            pugi::xml_node definition = pivot.Root();
            // Translates an attribute only when it is present and the table has a translation.
            // There is no check against the source range here.
            auto caption = [&](pugi::xml_node node, const char* attribute) {
                if (!PlainAttribute(node, attribute))
                    return;
                auto t = table.Find(Attr(node, attribute), false);
                if (!t)
                    return;
                SetAttr(node, attribute, *t);
                pivot.dirty = true;
                ++followUp.pivotCaptions;
            };
            // The table-wide captions.
            for (const char* a : { "dataCaption", "grandTotalCaption", "rowHeaderCaption",
                     "colHeaderCaption", "errorCaption", "missingCaption" })
                caption(definition, a);
            for (pugi::xml_node field :
                MainChildren(MainChild(definition, "pivotFields"), "pivotField")) {
                // A pivot field's name, its subtotal caption, and the n names of its items.
                caption(field, "name");
                caption(field, "subtotalCaption");
                for (pugi::xml_node item : MainChildren(MainChild(field, "items"), "item"))
                    caption(item, "n");
            }
            for (pugi::xml_node data :
                MainChildren(MainChild(definition, "dataFields"), "dataField")) {
                // A data field keeps its name if the translation would equal a cache field's name,
                // ignoring case.
                auto t = table.Find(Attr(data, "name"), false);
                if (!t)
                    continue;
                if (fieldNames.count(xml::FoldCase(*t))) {
                    refuse("the data field '" + Attr(data, "name")
                        + "' would take the name of a field");
                    continue;
                }
                SetAttr(data, "name", *t);
                pivot.dirty = true;
                ++followUp.pivotCaptions;
            }
            // Label filter values are translated the same way as captions.
            for (pugi::xml_node filter : MainChildren(MainChild(definition, "filters"), "filter")) {
                caption(filter, "stringValue1");
                caption(filter, "stringValue2");
            }
        }
    }
}

} // namespace tavrello::workbook
