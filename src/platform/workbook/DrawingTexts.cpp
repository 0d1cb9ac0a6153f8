// The text of drawings: text boxes and shapes on a sheet's drawing, and the titles,
// axis titles and literal series names of its charts. Drawing text is paragraphs
// (a:p) of runs (a:r); a line break or a field between runs ends a group of runs.
#include "platform/workbook/TextRuns.h"
#include "platform/workbook/WorkbookData.h"

namespace tavrello::workbook {

namespace {

constexpr std::string_view kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr std::string_view kChartNs = "http://schemas.openxmlformats.org/drawingml/2006/chart";

bool Is(pugi::xml_node n, std::string_view ns, std::string_view local)
{
    return n.type() == pugi::node_element && LocalName(n.name()) == local && NamespaceOf(n) == ns;
}

// Every group of adjacent runs of every paragraph under `node`.
void RunGroups(pugi::xml_node node, std::vector<RunGroup>& out)
{
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        if (!Is(n, kDrawingNs, "p")) {
            RunGroups(n, out);
            continue;
        }
        RunGroup group;
        auto flush = [&] {
            if (!group.runs.empty())
                out.push_back(std::move(group));
            group = RunGroup();
        };
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element)
                continue;
            if (Is(c, kDrawingNs, "r"))
                group.runs.push_back(c);
            else if (!Is(c, kDrawingNs, "pPr"))
                flush();
        }
        flush();
    }
}

// The name a shape is given in the drawing ("TextBox 1"), empty when none.
std::string ShapeName(pugi::xml_node node)
{
    for (pugi::xml_node p = node; p; p = p.parent()) {
        std::string_view local = LocalName(p.name());
        if (local != "sp" && local != "cxnSp")
            continue;
        for (pugi::xml_node c = p.first_child(); c; c = c.next_sibling())
            if (LocalName(c.name()).substr(0, 2) == "nv")
                for (pugi::xml_node cc = c.first_child(); cc; cc = cc.next_sibling())
                    if (LocalName(cc.name()) == "cNvPr")
                        return cc.attribute("name").value();
        break;
    }
    return {};
}

void LiteralSeriesNames(pugi::xml_node node, std::vector<pugi::xml_node>& out)
{
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element)
            continue;
        if (Is(n, kChartNs, "v") && Is(n.parent(), kChartNs, "tx"))
            out.push_back(n);
        else
            LiteralSeriesNames(n, out);
    }
}

} // namespace

void Workbook::Data::CollectDrawingTexts(std::vector<TextSlot>& out, bool charts)
{
    auto add
        = [&](TextKind kind, int sheetIndex, std::string where, RunGroup group, XmlPart* part) {
              TextSlot slot
                  = RunSlot(kind, sheetIndex, std::move(where), std::move(group), part, &modified);
              if (!slot.text.Text().empty())
                  out.push_back(std::move(slot));
          };
    if (charts) {
        for (const auto& [name, sheetIndex] : ChartParts()) {
            XmlPart* part = OtherPart(name);
            if (!part)
                continue;
            const std::string where = "a text of the chart on the sheet " + SheetLabel(sheetIndex);
            std::vector<RunGroup> groups;
            RunGroups(part->Root(), groups);
            for (RunGroup& group : groups)
                add(TextKind::Chart, sheetIndex, where, std::move(group), part);
            std::vector<pugi::xml_node> literals;
            LiteralSeriesNames(part->Root(), literals);
            for (pugi::xml_node v : literals) {
                RunGroup group;
                group.runs.push_back(v);
                group.lone = true;
                add(TextKind::Chart, sheetIndex,
                    "a series name of the chart on the sheet " + SheetLabel(sheetIndex),
                    std::move(group), part);
            }
        }
        return;
    }
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        if (sheets[s].info.kind != SheetKind::Worksheet)
            continue;
        for (const std::string& name : RelatedParts(sheets[s].part, "drawing")) {
            XmlPart* part = OtherPart(name);
            if (!part)
                continue;
            std::vector<RunGroup> groups;
            RunGroups(part->Root(), groups);
            for (RunGroup& group : groups) {
                const std::string shape = ShapeName(group.runs[0]);
                std::string where
                    = (shape.empty() ? std::string("a shape") : "the shape '" + shape + "'")
                    + " on the sheet " + SheetLabel(int(s));
                add(TextKind::Shape, int(s), std::move(where), std::move(group), part);
            }
        }
    }
}

} // namespace tavrello::workbook
