// Comments and notes: the legacy comments part of a sheet (rich text, often a bold
// author line first) and the threaded comments of newer versions (plain text).
#include "platform/workbook/TextRuns.h"
#include "platform/workbook/WorkbookData.h"

namespace tavrello::workbook {

void Workbook::Data::CollectComments(std::vector<TextSlot>& out)
{
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        if (sheets[s].info.kind != SheetKind::Worksheet)
            continue;
        const int sheetIndex = int(s);
        for (const std::string& name : RelatedParts(sheets[s].part, "comments")) {
            XmlPart* part = OtherPart(name);
            if (!part || !IsMain(part->Root(), "comments"))
                continue;
            for (pugi::xml_node comment :
                MainChildren(MainChild(part->Root(), "commentList"), "comment")) {
                pugi::xml_node text = MainChild(comment, "text");
                if (!text)
                    continue;
                RunGroup group;
                group.spreadsheet = true;
                group.runs = MainChildren(text, "r");
                if (group.runs.empty()) {
                    pugi::xml_node t = MainChild(text, "t");
                    if (!t)
                        continue;
                    group.runs.push_back(t);
                    group.lone = true;
                }
                std::string where = "the comment on " + SheetLabel(sheetIndex) + "!"
                    + PlainAttribute(comment, "ref").value();
                TextSlot slot = RunSlot(TextKind::Comment, sheetIndex, std::move(where),
                    std::move(group), part, &modified);
                if (!slot.text.Text().empty())
                    out.push_back(std::move(slot));
            }
        }
        for (const std::string& name : RelatedParts(sheets[s].part, "threadedComment")) {
            XmlPart* part = OtherPart(name);
            if (!part)
                continue;
            for (pugi::xml_node comment = part->Root().first_child(); comment;
                 comment = comment.next_sibling()) {
                if (LocalName(comment.name()) != "threadedComment")
                    continue;
                pugi::xml_node text;
                for (pugi::xml_node c = comment.first_child(); c; c = c.next_sibling())
                    if (LocalName(c.name()) == "text")
                        text = c;
                if (!text)
                    continue;
                RunGroup group;
                group.runs.push_back(text);
                group.lone = true;
                std::string where = "the threaded comment on " + SheetLabel(sheetIndex) + "!"
                    + comment.attribute("ref").value();
                TextSlot slot = RunSlot(TextKind::Comment, sheetIndex, std::move(where),
                    std::move(group), part, &modified);
                if (!slot.text.Text().empty())
                    out.push_back(std::move(slot));
            }
        }
    }
}

} // namespace tavrello::workbook
