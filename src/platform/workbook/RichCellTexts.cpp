// Cells whose text has formatted runs (bold, italic, colour... within one cell). Each
// is listed with its runs; written back, it gets a new string of runs, each run with
// the formatting of the run its source names. Phonetic guides are left out of the new
// string: they spell the text that was replaced.
#include "platform/workbook/TextRuns.h"
#include "platform/workbook/WorkbookData.h"
#include "platform/workbook/XmlText.h"

#include <sstream>

namespace tavrello::workbook {

namespace {

// Serialised with no indentation. A null node gives an empty string, so a run without rPr gets no
// formatting.
std::string RawXml(pugi::xml_node node)
{
    if (!node)
        return {};
    std::ostringstream out;
    node.print(out, "", pugi::format_raw);
    return out.str();
}

} // namespace

// Lists each non-formula shared-string cell of each worksheet whose entry is rich. Each cell is
// listed with its runs and the raw rPr of each run. The write closure builds a new si from the
// runs given and stores it with WriteCell.
void Workbook::Data::CollectRichCells(std::vector<TextSlot>& out)
{
    if (!strings)
        return;
    const std::string prefix = strings->Prefix();
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        if (sheets[s].info.kind != SheetKind::Worksheet)
            continue;
        Worksheet::Data& sheet = SheetData(int(s));
        for (const CellRec& cell : sheet.cells) {
            // Cells holding a formula, or whose index is past the table's count, are skipped.
            if (CellKind(cell.kind) != CellKind::SharedString || (cell.flags & CellRec::Formula)
                || cell.value >= strings->Count() || !strings->IsRich(cell.value))
                continue;
            const std::string_view siXml = strings->EntryXml(cell.value);
            pugi::xml_document doc;
            // An entry without XML, or one that does not parse, is skipped. parse_ws_pcdata keeps
            // runs whose text is only whitespace.
            if (siXml.empty()
                || !doc.load_buffer(
                    siXml.data(), siXml.size(), pugi::parse_default | pugi::parse_ws_pcdata))
                continue;
            std::vector<std::string> formats;
            std::vector<TextRun> runs;
            for (pugi::xml_node r = doc.document_element().first_child(); r; r = r.next_sibling()) {
                if (r.type() != pugi::node_element || LocalName(r.name()) != "r")
                    continue;
                std::string format;
                // The last rPr of a run wins.
                for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling())
                    if (LocalName(c.name()) == "rPr")
                        format = RawXml(c);
                formats.push_back(format);
                runs.push_back({ DecodeOoxmlText(TextChild(r).text().get()), int(runs.size()) });
            }
            if (runs.empty())
                continue;
            TextSlot slot;
            slot.text.kind = TextKind::RichCell;
            slot.text.sheetIndex = int(s);
            slot.text.where
                = "the cell " + SheetLabel(int(s)) + "!" + CellName(int(cell.row), cell.column);
            slot.text.runs = runs;
            slot.text.row = int(cell.row);
            slot.text.column = cell.column;
            // A cell whose runs join to no text is not listed.
            if (slot.text.Text().empty())
                continue;
            const int row = int(cell.row), column = cell.column, sheetIndex = int(s);
            slot.write = [this, formats, prefix, row, column, sheetIndex](
                             const std::vector<TextRun>& given) {
                std::string text, xml = "<" + prefix + "si>";
                std::vector<TextRun> pieces;
                for (TextRun p : given) {
                    // `formats` is never empty here, since cells without runs were skipped. An
                    // out-of-range source takes the last run's format, and adjacent pieces with
                    // the same source merge.
                    if (p.source < 0 || p.source >= int(formats.size()))
                        p.source = int(formats.size()) - 1;
                    if (!pieces.empty() && pieces.back().source == p.source)
                        pieces.back().text += p.text;
                    else
                        pieces.push_back(std::move(p));
                }
                for (const TextRun& p : pieces) {
                    // Only r runs are written, so phonetic runs of the old entry are dropped.
                    // `text` is the plain text passed to WriteCell with the XML.
                    text += p.text;
                    xml += "<" + prefix + "r>" + formats[std::size_t(p.source)] + "<" + prefix
                        + (xml::NeedsSpacePreserve(p.text) ? "t xml:space=\"preserve\">" : "t>");
                    xml::EncodeOoxmlText(p.text, xml);
                    xml += "</" + prefix + "t></" + prefix + "r>";
                }
                xml += "</" + prefix + "si>";
                WriteCell(SheetData(sheetIndex), row, column, text, xml);
            };
            out.push_back(std::move(slot));
        }
    }
}

} // namespace tavrello::workbook
