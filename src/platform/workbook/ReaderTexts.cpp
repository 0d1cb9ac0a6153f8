// The listing and writing of the texts besides the cells, and the runs they share.
#include "platform/workbook/Fault.h"
#include "platform/workbook/TextRuns.h"
#include "platform/workbook/Workbook.h"
#include "platform/workbook/WorkbookData.h"
#include "platform/workbook/XmlText.h"

#include <cstdio>
#include <new>

namespace tavrello::workbook {

// Used to name a kind in messages. A value outside the enum falls back to "texts".
const char* TextKindName(TextKind kind)
{
    switch (kind) {
    case TextKind::SheetName:
        return "sheet names";
    case TextKind::Comment:
        return "comments";
    case TextKind::Shape:
        return "shapes";
    case TextKind::Chart:
        return "chart texts";
    case TextKind::HeaderFooter:
        return "headers and footers";
    case TextKind::Validation:
        return "validation texts";
    case TextKind::RichCell:
        return "rich cells";
    }
    return "texts";
}

// ---- Runs --------------------------------------------------------------------------------------

std::string OoxmlEscapes(std::string_view text)
{
    // Control bytes other than tab and newline, and DEL, become _xHHHH_ escapes. An underscore
    // that starts an _xHHHH pattern is escaped as _x005F_ so a reader does not decode it. Example:
    // byte 0x01 becomes "_x0001_", and "_x0041_" becomes "_x005F_x0041_". Bytes of 0x80 and above
    // pass unchanged.
    std::string out;
    char buffer[8];
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) {
            std::snprintf(buffer, sizeof buffer, "_x%04X_", c);
            out += buffer;
        } else if (c == '_' && i + 5 < text.size() && text[i + 1] == 'x'
            && xml::HexValue(text[i + 2]) >= 0 && xml::HexValue(text[i + 3]) >= 0
            && xml::HexValue(text[i + 4]) >= 0 && xml::HexValue(text[i + 5]) >= 0) {
            out += "_x005F_";
        } else {
            out += char(c);
        }
    }
    return out;
}

// Returns the result of xml::DecodeOoxml as a new string.
std::string DecodeOoxmlText(std::string_view text)
{
    std::string out;
    xml::DecodeOoxml(text, out);
    return out;
}

// True for any ASCII letter or any byte of 0x80 or above, so every non-ASCII character counts.
// Digits and punctuation alone give false.
bool HasLetters(std::string_view text)
{
    for (char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// The first element child whose local name is "t", whatever its prefix. A null node when there is
// none.
pugi::xml_node TextChild(pugi::xml_node run)
{
    for (pugi::xml_node n = run.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element && LocalName(n.name()) == "t")
            return n;
    return {};
}

// In a lone group each node is itself the text element. Otherwise the text comes from the run's t
// child. Only spreadsheet texts are decoded. Each run's source is its own position.
std::vector<TextRun> ReadRuns(const RunGroup& group)
{
    std::vector<TextRun> out;
    for (std::size_t i = 0; i < group.runs.size(); ++i) {
        pugi::xml_node t = group.lone ? group.runs[i] : TextChild(group.runs[i]);
        std::string text = t.text().get();
        out.push_back({ group.spreadsheet ? DecodeOoxmlText(text) : text, int(i) });
    }
    return out;
}

namespace {

// For spreadsheet parts the text is escaped, and xml:space="preserve" is added when needed. An
// existing xml:space attribute is left as it is.
void SetRunText(pugi::xml_node t, std::string_view text, bool spreadsheet)
{
    if (!spreadsheet) {
        t.text().set(std::string(text).c_str());
        return;
    }
    t.text().set(OoxmlEscapes(text).c_str());
    pugi::xml_attribute space = t.attribute("xml:space");
    if (xml::NeedsSpacePreserve(text) && !space)
        t.append_attribute("xml:space") = "preserve";
}

} // namespace

void WriteRuns(RunGroup& group, const std::vector<TextRun>& given)
{
    // A group with no runs has nowhere to write.
    if (group.runs.empty())
        return;
    std::vector<TextRun> pieces = given;
    // An empty list still writes one empty run, so the text is cleared rather than left unchanged.
    if (pieces.empty())
        pieces.push_back({ std::string(), 0 });
    // A lone group holds one text, so all pieces are joined into its first node and their sources
    // are ignored.
    if (group.lone) {
        std::string all;
        for (const TextRun& p : pieces)
            all += p.text;
        SetRunText(group.runs[0], all, group.spreadsheet);
        return;
    }
    // Adjacent pieces of one run become one.
    std::vector<TextRun> merged;
    // An out-of-range source takes the last run's formatting. Adjacent pieces with the same source
    // are merged. Example: sources [0, 0, 1] give two runs.
    for (TextRun p : pieces) {
        if (p.source < 0 || p.source >= int(group.runs.size()))
            p.source = int(group.runs.size()) - 1;
        if (!merged.empty() && merged.back().source == p.source)
            merged.back().text += p.text;
        else
            merged.push_back(std::move(p));
    }
    pugi::xml_node parent = group.runs[0].parent();
    std::vector<pugi::xml_node> made;
    for (const TextRun& p : merged) {
        // Each new run is a copy of its source run, inserted before the first old run. It is made
        // while all old runs still exist, and only then are the old runs removed.
        pugi::xml_node copy
            = parent.insert_copy_before(group.runs[std::size_t(p.source)], group.runs[0]);
        pugi::xml_node t = TextChild(copy);
        // A copied run without a t child gets one with the run's own prefix. Example: "a:r" gets
        // "a:t", and "r" gets "t".
        if (!t) {
            std::string_view name = copy.name();
            std::size_t colon = name.find(':');
            std::string tName
                = colon == std::string_view::npos ? "t" : std::string(name.substr(0, colon)) + ":t";
            t = copy.append_child(tName.c_str());
        }
        SetRunText(t, p.text, group.spreadsheet);
        made.push_back(copy);
    }
    for (pugi::xml_node old : group.runs)
        parent.remove_child(old);
    // The group now refers to the new nodes, so a later write works on them.
    group.runs = std::move(made);
}

// The slot's text is read now. The write closure shares the group through a shared_ptr, so every
// copy of the slot writes the same nodes. `part` and `modified` must outlive the slot.
TextSlot RunSlot(
    TextKind kind, int sheetIndex, std::string where, RunGroup group, XmlPart* part, bool* modified)
{
    TextSlot slot;
    slot.text.kind = kind;
    slot.text.sheetIndex = sheetIndex;
    slot.text.where = std::move(where);
    slot.text.runs = ReadRuns(group);
    auto shared = std::make_shared<RunGroup>(std::move(group));
    slot.write = [shared, part, modified](const std::vector<TextRun>& runs) {
        // Both checks run before anything is written, so a refused translation leaves the XML
        // unchanged.
        std::size_t units = 0;
        for (const TextRun& r : runs) {
            auto n = xml::Utf16Length(r.text);
            if (!n)
                throw Failure("The translation is not valid UTF-8 text, so it was not written.");
            units += *n;
        }
        // The limit counts UTF-16 units over all runs together.
        if (units > kMaxCellTextUnits)
            throw Failure("The translation is " + std::to_string(units)
                + " characters long, but this text holds at most 32767. It keeps its text.");
        WriteRuns(*shared, runs);
        part->dirty = true;
        *modified = true;
    };
    return slot;
}

// ---- Parts -------------------------------------------------------------------------------------

XmlPart* Workbook::Data::OtherPart(const std::string& name)
{
    // Parts are cached by their stored name, loaded on first use, and kept for later calls.
    // nullptr when the package has no such part.
    auto stored = zip->Find(name);
    if (!stored)
        return nullptr;
    auto it = otherParts.find(*stored);
    if (it != otherParts.end())
        return it->second.get();
    auto part = std::make_unique<XmlPart>();
    part->Load(zip->Read(*stored), *stored);
    return otherParts.emplace(*stored, std::move(part)).first->second.get();
}

std::vector<std::string> Workbook::Data::RelatedParts(
    const std::string& sourcePart, std::string_view suffix)
{
    std::vector<std::string> out;
    for (const Relationship& r : ReadRelationships(sourcePart)) {
        std::string_view type = r.type;
        // The suffix must be the whole last segment of the relationship type: "drawing" matches
        // ".../drawing" but not a type ending in "xdrawing". Targets missing from the package are
        // dropped.
        if (r.external || type.size() <= suffix.size()
            || type.substr(type.size() - suffix.size()) != suffix
            || type[type.size() - suffix.size() - 1] != '/')
            continue;
        if (auto stored = zip->Find(r.target))
            out.push_back(*stored);
    }
    return out;
}

std::string Workbook::Data::SheetLabel(int sheetIndex) const
{
    // The name goes between apostrophes as it is, with no escaping.
    return "'" + sheets[std::size_t(sheetIndex)].info.name + "'";
}

std::vector<std::pair<std::string, int>> Workbook::Data::ChartParts()
{
    std::vector<std::pair<std::string, int>> out;
    std::set<std::string> seen;
    // A chart reached from several sheets is listed once, with the first of those sheets.
    for (std::size_t s = 0; s < sheets.size(); ++s)
        for (const std::string& drawing : RelatedParts(sheets[s].part, "drawing"))
            for (const std::string& chart : RelatedParts(drawing, "chart"))
                if (seen.insert(chart).second)
                    out.emplace_back(chart, int(s));
    return out;
}

// ---- Sheet names -------------------------------------------------------------------------------

void Workbook::Data::CollectSheetNames(std::vector<TextSlot>& out)
{
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        TextSlot slot;
        slot.text.kind = TextKind::SheetName;
        slot.text.sheetIndex = int(s);
        slot.text.where = "the name of the sheet " + SheetLabel(int(s));
        slot.text.runs = { { sheets[s].info.name, 0 } };
        // Runs carry no formatting for a sheet name, so they are joined and passed to RenameSheet.
        slot.write = [this, s](const std::vector<TextRun>& runs) {
            std::string wanted;
            for (const TextRun& r : runs)
                wanted += r.text;
            RenameSheet(int(s), wanted);
        };
        out.push_back(std::move(slot));
    }
}

// ---- Workbook ----------------------------------------------------------------------------------

std::vector<ReaderText> Workbook::ReaderTexts(TextKind kind)
{
    // Slots of a kind are collected on first call and kept. Later calls return them, including
    // texts changed by SetReaderText, without reading the parts again.
    auto it = d_->textSlots.find(int(kind));
    if (it == d_->textSlots.end()) {
        std::vector<TextSlot> slots;
        // Nothing is cached when collecting fails, so a later call tries again.
        try {
            switch (kind) {
            case TextKind::SheetName:
                d_->CollectSheetNames(slots);
                break;
            case TextKind::Comment:
                d_->CollectComments(slots);
                break;
            case TextKind::Shape:
                d_->CollectDrawingTexts(slots, false);
                break;
            case TextKind::Chart:
                d_->CollectDrawingTexts(slots, true);
                break;
            case TextKind::HeaderFooter:
                d_->CollectHeaderFooters(slots);
                break;
            case TextKind::Validation:
                d_->CollectValidation(slots);
                break;
            case TextKind::RichCell:
                d_->CollectRichCells(slots);
                break;
            }
        } catch (const Fault& fault) {
            throw Failure("The " + std::string(TextKindName(kind)) + " of the workbook '"
                + d_->DisplayName() + "' cannot be read: " + fault.what()
                + ". The file may be damaged: open it in a spreadsheet program to repair it.");
        } catch (const std::bad_alloc&) {
            throw Failure("There is not enough memory to read the workbook '" + d_->DisplayName()
                + "'. Close other programs and try again.");
        }
        it = d_->textSlots.emplace(int(kind), std::move(slots)).first;
    }
    std::vector<ReaderText> out;
    out.reserve(it->second.size());
    for (const TextSlot& slot : it->second)
        out.push_back(slot.text);
    return out;
}

void Workbook::SetReaderText(TextKind kind, std::size_t index, const std::vector<TextRun>& runs)
{
    // The texts-only check comes before the slot lookup.
    d_->RefuseChangeWhenTextsOnly("writing a text");
    auto it = d_->textSlots.find(int(kind));
    // ReaderTexts must have been called for this kind first; otherwise there are no slots and this
    // throws.
    if (it == d_->textSlots.end() || index >= it->second.size())
        throw Failure("There is no such text in the workbook '" + d_->DisplayName() + "'.");
    TextSlot& slot = it->second[index];
    // If the write throws, the listed runs stay as they were.
    slot.write(runs);
    // A sheet name lists the name the sheet holds after renaming, which need not equal the runs
    // given.
    if (kind == TextKind::SheetName)
        slot.text.runs = { { d_->sheets[std::size_t(slot.text.sheetIndex)].info.name, 0 } };
    else
        slot.text.runs = runs;
}

std::string Workbook::RenameSheet(int sheetIndex, std::string_view wanted)
{
    d_->RefuseChangeWhenTextsOnly("renaming a sheet");
    return d_->RenameSheet(sheetIndex, wanted);
}

} // namespace tavrello::workbook
