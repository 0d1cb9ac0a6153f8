// Headers and footers. Their text mixes literal text with & codes: &L &C &R start
// a section, &P &N &D &T &F &A &Z &G are fields, &B &I &U &E &S &X &Y &O &H switch
// formatting, &"Font,Style" and &12 set the font, &K with six characters its
// colour, and && is a literal "&". The literal pieces between the codes are the
// texts; the codes are written back exactly as they were.
#include "platform/workbook/TextRuns.h"
#include "platform/workbook/WorkbookData.h"
#include "platform/workbook/XmlScanner.h"
#include "platform/workbook/XmlText.h"

#include <memory>

namespace tavrello::workbook {

namespace {

struct Piece {
    bool code = false;
    std::string text; // a code as written; literal text decoded ("&&" as "&")
    std::string lead, trail; // blanks kept around a translated text
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::vector<Piece> ParseHeader(std::string_view s)
{
    std::vector<Piece> out;
    std::string literal;
    auto flush = [&] {
        if (literal.empty())
            return;
        Piece p;
        std::size_t a = 0, b = literal.size();
        while (a < b && IsBlank(literal[a]))
            ++a;
        while (b > a && IsBlank(literal[b - 1]))
            --b;
        p.lead = literal.substr(0, a);
        p.text = literal.substr(a, b - a);
        p.trail = literal.substr(b);
        out.push_back(std::move(p));
        literal.clear();
    };
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            literal += s[i++];
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '&') {
            literal += '&';
            i += 2;
            continue;
        }
        std::size_t end = i + 1;
        if (end < s.size()) {
            char c = s[end];
            if (c == '"') {
                std::size_t close = s.find('"', end + 1);
                end = close == std::string_view::npos ? s.size() : close + 1;
            } else if (c >= '0' && c <= '9') {
                while (end < s.size() && s[end] >= '0' && s[end] <= '9')
                    ++end;
            } else if (c == 'K' || c == 'k') {
                end = std::min(s.size(), end + 7);
            } else {
                ++end;
            }
        }
        flush();
        out.push_back({ true, std::string(s.substr(i, end - i)), {}, {} });
        i = end;
    }
    flush();
    return out;
}

std::string Render(const std::vector<Piece>& pieces)
{
    std::string out;
    for (const Piece& p : pieces) {
        if (p.code) {
            out += p.text;
            continue;
        }
        out += p.lead;
        for (char c : p.text) {
            out += c;
            if (c == '&')
                out += '&';
        }
        out += p.trail;
    }
    return out;
}

struct HeaderState {
    std::map<std::size_t, TextEdit>* edits = nullptr; // of the sheet
    bool* dirty = nullptr;
    std::size_t start = 0, end = 0;
    std::vector<Piece> pieces;
};

} // namespace

void Workbook::Data::CollectHeaderFooters(std::vector<TextSlot>& out)
{
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        if (sheets[s].info.kind != SheetKind::Worksheet)
            continue;
        Worksheet::Data& sheet = SheetData(int(s));
        xml::Scanner scanner(sheet.text, sheet.part);
        bool inHeaderFooter = false;
        while (true) {
            xml::Scanner::Token t = scanner.Next();
            if (t == xml::Scanner::Token::End)
                break;
            if (t == xml::Scanner::Token::EndElement && scanner.Local() == "headerFooter")
                inHeaderFooter = false;
            if (t != xml::Scanner::Token::StartElement)
                continue;
            if (scanner.Depth() == 2 && scanner.Local() == "sheetData") {
                if (!sheet.SkipSheetData(scanner))
                    scanner.SkipElement();
                continue;
            }
            if (!xml::IsMainNs(scanner.Namespace()))
                continue;
            if (scanner.Local() == "headerFooter") {
                inHeaderFooter = !scanner.SelfClosing();
                continue;
            }
            if (!inHeaderFooter || scanner.SelfClosing())
                continue;
            const std::string element(scanner.Local());
            if (scanner.Next() != xml::Scanner::Token::Text || scanner.IsCData())
                continue;
            std::string decoded;
            if (!xml::DecodeXml(scanner.RawText(), decoded))
                continue;
            auto state = std::make_shared<HeaderState>();
            state->edits = &sheet.textEdits;
            state->dirty = &sheet.dirty;
            state->start = scanner.TokenStart();
            state->end = scanner.TokenEnd();
            state->pieces = ParseHeader(DecodeOoxmlText(decoded));
            const bool footer = element.find("Footer") != std::string::npos;
            for (std::size_t i = 0; i < state->pieces.size(); ++i) {
                const Piece& piece = state->pieces[i];
                if (piece.code || !HasLetters(piece.text))
                    continue;
                TextSlot slot;
                slot.text.kind = TextKind::HeaderFooter;
                slot.text.sheetIndex = int(s);
                slot.text.where = std::string(footer ? "the footer" : "the header") + " (" + element
                    + ") of the sheet " + SheetLabel(int(s));
                slot.text.runs = { { piece.text, 0 } };
                slot.write = [this, state, i](const std::vector<TextRun>& runs) {
                    std::string text;
                    for (const TextRun& r : runs)
                        text += r.text;
                    std::vector<Piece> pieces = state->pieces;
                    pieces[i].text = text;
                    const std::string rendered = Render(pieces);
                    auto units = xml::Utf16Length(rendered);
                    if (!units)
                        throw Failure(
                            "The translation is not valid UTF-8 text, so it was not written.");
                    if (*units > 255)
                        throw Failure("With its translation the header or footer would be "
                            + std::to_string(*units)
                            + " characters long, but it holds at most 255. It keeps its text.");
                    state->pieces = std::move(pieces);
                    TextEdit edit;
                    edit.end = state->end;
                    xml::EncodeOoxmlText(rendered, edit.xml);
                    edit.text = rendered;
                    (*state->edits)[state->start] = std::move(edit);
                    *state->dirty = true;
                    modified = true;
                };
                out.push_back(std::move(slot));
            }
        }
    }
}

} // namespace tavrello::workbook
