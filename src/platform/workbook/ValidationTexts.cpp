// Data validation: the titles and messages of its input prompt and error alert,
// and the items of a list written into the rule itself ("Yes,No,Maybe").
// The application refuses a title past 32 characters, a message past 255 and a
// list past 255, and a list item cannot hold the comma that separates items: a
// translation that breaks one of these is refused and the old text stays.
#include "platform/workbook/TextRuns.h"
#include "platform/workbook/WorkbookData.h"
#include "platform/workbook/XmlScanner.h"
#include "platform/workbook/XmlText.h"

#include <memory>

namespace tavrello::workbook {

namespace {

// dataValidation elements in this namespace are also scanned for their titles and messages, but
// their list formulas are left as they are.
constexpr std::string_view kX14Ns = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/main";

// Shared by the slots of every item of one list, so that each translated item is written into the
// same formula beside the items translated before it.
struct ListState {
    // Keyed by the start offset of the replaced span in the sheet's text: a later write for the
    // same span replaces the earlier edit.
    std::map<std::size_t, TextEdit>* edits = nullptr; // of the sheet
    bool* dirty = nullptr;
    // Bounds of the text token inside formula1, quotes included.
    std::size_t start = 0, end = 0;
    // The items as last written; a refused translation leaves them unchanged.
    std::vector<std::string> items;
};

// Quotes each item list back into a formula literal, doubling every quote: the items {a"b, c}
// become "a""b,c".
std::string RenderList(const std::vector<std::string>& items)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        for (char c : items[i]) {
            out += c;
            if (c == '"')
                out += '"';
        }
    }
    return out + "\"";
}

// The items of a list literal ("a,b" with its quotes, "" for a quote), or nothing
// when the formula is not one literal.
std::optional<std::vector<std::string>> ParseList(std::string_view f)
{
    // Anything other than one quoted literal, such as a range reference or a name, has no items to
    // translate.
    if (f.size() < 2 || f.front() != '"' || f.back() != '"')
        return std::nullopt;
    std::string content;
    for (std::size_t i = 1; i + 1 < f.size(); ++i) {
        if (f[i] == '"') {
            // The i + 2 bound keeps the closing quote from being read as half of a doubled pair:
            // "a""b" gives a"b, and """" gives a single quote.
            if (i + 2 < f.size() && f[i + 1] == '"') {
                content += '"';
                ++i;
                continue;
            }
            return std::nullopt; // a quote closes the literal early: not a plain list
        }
        content += f[i];
    }
    std::vector<std::string> items;
    std::size_t start = 0;
    // Every comma splits, so "a,,b" gives an empty middle item and an empty literal gives one
    // empty item.
    while (true) {
        std::size_t comma = content.find(',', start);
        items.push_back(
            content.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return items;
}

// Only the runs' text is kept; their formatting has nowhere to go in an attribute or a formula.
std::string Joined(const std::vector<TextRun>& runs)
{
    std::string text;
    for (const TextRun& r : runs)
        text += r.text;
    return text;
}

} // namespace

void Workbook::Data::CollectValidation(std::vector<TextSlot>& out)
{
    struct Message {
        const char* attribute;
        const char* what;
        std::size_t limit;
    };
    // Limits are compared with the length in UTF-16 units, so a character outside the basic plane
    // counts as two.
    static const Message kMessages[] = {
        { "promptTitle", "the input title", 32 },
        { "prompt", "the input message", 255 },
        { "errorTitle", "the error title", 32 },
        { "error", "the error message", 255 },
    };
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        if (sheets[s].info.kind != SheetKind::Worksheet)
            continue;
        Worksheet::Data& sheet = SheetData(int(s));
        const int sheetIndex = int(s);
        xml::Scanner scanner(sheet.text, sheet.part);
        while (true) {
            xml::Scanner::Token t = scanner.Next();
            if (t == xml::Scanner::Token::End)
                break;
            if (t != xml::Scanner::Token::StartElement)
                continue;
            // The cell table is passed over without looking for validations inside it; when
            // SkipSheetData gives false, the scanner skips the element itself.
            if (scanner.Depth() == 2 && scanner.Local() == "sheetData") {
                if (!sheet.SkipSheetData(scanner))
                    scanner.SkipElement();
                continue;
            }
            const bool main = xml::IsMainNs(scanner.Namespace());
            if (scanner.Local() != "dataValidation" || !(main || scanner.Namespace() == kX14Ns))
                continue;
            std::string range;
            if (const xml::Attribute* sqref = scanner.Find("sqref"))
                range = scanner.Decode(*sqref);
            // For example "the data validation of Sheet1!B2:B9", or the sheet label alone when
            // sqref is absent or empty.
            const std::string where = "the data validation of " + SheetLabel(sheetIndex)
                + (range.empty() ? std::string() : "!" + range);
            bool isList = false;
            if (const xml::Attribute* type = scanner.Find("type"))
                isList = type->raw == "list";
            for (const Message& m : kMessages) {
                const xml::Attribute* a = scanner.Find(m.attribute);
                if (!a)
                    continue;
                // The value is decoded as XML and then once more by DecodeOoxmlText; a text
                // without letters is not offered for translation.
                std::string text = DecodeOoxmlText(scanner.Decode(*a));
                if (!HasLetters(text))
                    continue;
                TextSlot slot;
                slot.text.kind = TextKind::Validation;
                slot.text.sheetIndex = sheetIndex;
                slot.text.where = std::string(m.what) + " of " + where;
                slot.text.runs = { { text, 0 } };
                // The span of the raw attribute value in the sheet's text, which the edit later
                // replaces.
                const std::size_t start = a->valueStart, end = a->valueStart + a->raw.size();
                const std::size_t limit = m.limit;
                auto* edits = &sheet.textEdits;
                bool* dirty = &sheet.dirty;
                // The lambda holds pointers into the sheet's data, so it must not be called after
                // that data is gone.
                slot.write = [this, edits, dirty, start, end, limit](
                                 const std::vector<TextRun>& runs) {
                    const std::string text = Joined(runs);
                    auto units = xml::Utf16Length(text);
                    if (!units)
                        throw Failure(
                            "The translation is not valid UTF-8 text, so it was not written.");
                    if (*units > limit)
                        throw Failure("The translation is " + std::to_string(*units)
                            + " characters long, but this text holds at most "
                            + std::to_string(limit) + ". It keeps its text.");
                    TextEdit edit;
                    edit.end = end;
                    // Escaping runs in the reverse order of decoding: the spreadsheet's escapes
                    // first, then XML attribute escaping.
                    xml::EscapeAttribute(OoxmlEscapes(text), edit.xml);
                    edit.text = text;
                    (*edits)[start] = std::move(edit);
                    *dirty = true;
                    modified = true;
                };
                out.push_back(std::move(slot));
            }
            // List items are only read from main-namespace rules of type list that have child
            // elements.
            if (!main || !isList || scanner.SelfClosing())
                continue;
            // The list written into the rule: <formula1>"a,b,c"</formula1>.
            while (true) {
                t = scanner.Next();
                if (t == xml::Scanner::Token::End
                    || (t == xml::Scanner::Token::EndElement
                        && scanner.Local() == "dataValidation"))
                    break;
                if (t != xml::Scanner::Token::StartElement || scanner.Local() != "formula1"
                    || scanner.SelfClosing())
                    continue;
                // The formula must be one plain text token; CDATA, a child element or undecodable
                // text ends the search for this rule.
                if (scanner.Next() != xml::Scanner::Token::Text || scanner.IsCData())
                    break;
                std::string formula;
                if (!xml::DecodeXml(scanner.RawText(), formula))
                    break;
                auto items = ParseList(formula);
                if (!items)
                    break;
                auto state = std::make_shared<ListState>();
                state->edits = &sheet.textEdits;
                state->dirty = &sheet.dirty;
                // The edit replaces only the text between the formula1 tags.
                state->start = scanner.TokenStart();
                state->end = scanner.TokenEnd();
                state->items = *items;
                // Items without letters keep their place in the shared state but get no slot, and
                // they are rendered back unchanged.
                for (std::size_t i = 0; i < items->size(); ++i) {
                    if (!HasLetters((*items)[i]))
                        continue;
                    TextSlot slot;
                    slot.text.kind = TextKind::Validation;
                    slot.text.sheetIndex = sheetIndex;
                    slot.text.where = "an item of the list of " + where;
                    slot.text.runs = { { (*items)[i], 0 } };
                    slot.write = [this, state, i](const std::vector<TextRun>& runs) {
                        const std::string text = Joined(runs);
                        // A comma would split the item in two when the list is read back; an empty
                        // item is refused as well.
                        if (text.find(',') != std::string::npos)
                            throw Failure("The translation \"" + text
                                + "\" holds a comma, which separates the items of the list. "
                                  "The item keeps its text.");
                        if (text.empty())
                            throw Failure("The translation is empty. The item keeps its text.");
                        // The length check runs on a copy, so a translation that is refused does
                        // not change the shared items.
                        std::vector<std::string> items = state->items;
                        items[i] = text;
                        const std::string rendered = RenderList(items);
                        auto units = xml::Utf16Length(rendered);
                        if (!units)
                            throw Failure(
                                "The translation is not valid UTF-8 text, so it was not written.");
                        // The two enclosing quotes are not counted: for Yes,No the rendered
                        // "Yes,No" is 8 units, and 6 are counted.
                        if (*units - 2 > 255)
                            throw Failure("With this translation the list would be "
                                + std::to_string(*units - 2)
                                + " characters long, but a list holds at most 255. The item keeps "
                                  "its text.");
                        // From here on, the slots of this list render with this item.
                        state->items = std::move(items);
                        TextEdit edit;
                        edit.end = state->end;
                        xml::EscapeText(rendered, edit.xml);
                        edit.text = rendered;
                        (*state->edits)[state->start] = std::move(edit);
                        *state->dirty = true;
                        modified = true;
                    };
                    out.push_back(std::move(slot));
                }
                // Only the first formula1 of a rule is looked at.
                break;
            }
        }
    }
}

} // namespace tavrello::workbook
