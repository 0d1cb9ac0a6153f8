// Chart string caches of translated cells: a chart keeps a copy of the texts its
// series and categories show, which a program that does not refresh it displays.
// A cached point follows its cell when the cell now holds the point's translation.
#include "platform/workbook/FormulaTokens.h"
#include "platform/workbook/WorkbookData.h"

namespace tavrello::workbook {

namespace {

constexpr std::string_view kChartType
    = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

pugi::xml_node ChildNamed(pugi::xml_node node, std::string_view local)
{
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && LocalName(child.name()) == local)
            return child;
    return {};
}

void CollectStrRefs(pugi::xml_node node, std::vector<pugi::xml_node>& out)
{
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element)
            continue;
        if (LocalName(child.name()) == "strRef")
            out.push_back(child);
        else
            CollectStrRefs(child, out);
    }
}

} // namespace

void Workbook::Data::FollowInCharts(const TranslationTable& table, TranslationFollowUp& followUp)
{
    for (const std::string& chartPart : PartsOfType(kChartType)) {
        XmlPart* chartPtr = OtherPart(chartPart);
        if (!chartPtr)
            continue;
        XmlPart& chart = *chartPtr;
        std::vector<pugi::xml_node> refs;
        CollectStrRefs(chart.Root(), refs);
        for (pugi::xml_node strRef : refs) {
            pugi::xml_node cache = ChildNamed(strRef, "strCache");
            std::string_view f = ChildNamed(strRef, "f").text().get();
            if (!cache)
                continue;
            // One block on one sheet of this workbook, a row or a column of it.
            auto tokens = formula::Tokenize(f);
            if (tokens.size() != 1 || tokens[0].kind != formula::TokenKind::Reference
                || !tokens[0].HasSheetPrefix())
                continue;
            auto prefix = formula::ParseSheetPrefix(tokens[0].Prefix(f));
            auto block = ParseBlock(tokens[0].Body(f));
            if (!prefix || !prefix->book.empty() || !prefix->last.empty() || !block)
                continue;
            int sheetIndex = -1;
            for (std::size_t i = 0; i < sheets.size(); ++i)
                if (sheets[i].info.name == prefix->first && sheets[i].sheet)
                    sheetIndex = int(i);
            if (sheetIndex < 0
                || (block->firstRow != block->lastRow && block->firstColumn != block->lastColumn))
                continue;
            Worksheet& sheet = *sheets[std::size_t(sheetIndex)].sheet;
            bool down = block->firstColumn == block->lastColumn;
            long long count = down ? block->lastRow - block->firstRow + 1
                                   : block->lastColumn - block->firstColumn + 1;
            for (pugi::xml_node pt : cache.children()) {
                if (pt.type() != pugi::node_element || LocalName(pt.name()) != "pt")
                    continue;
                long long idx = PlainAttribute(pt, "idx").as_llong(-1);
                if (idx < 0 || idx >= count)
                    continue;
                int row = down ? block->firstRow + int(idx) : block->firstRow;
                int column = down ? block->firstColumn : block->firstColumn + int(idx);
                pugi::xml_node v = ChildNamed(pt, "v");
                auto t = table.Find(v.text().get(), false);
                if (!t || !sheet.IsTextConstant(row, column) || sheet.Value(row, column) != *t)
                    continue;
                v.text().set(t->c_str());
                chart.dirty = true;
                ++followUp.chartPoints;
            }
        }
    }
}

} // namespace tavrello::workbook
