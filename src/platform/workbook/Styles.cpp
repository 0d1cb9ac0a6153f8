#include "platform/workbook/Styles.h"

#include "platform/workbook/NumberFormat.h"
#include "platform/workbook/XmlScanner.h"
#include "platform/workbook/XmlText.h"

#include <charconv>

namespace tavrello::workbook {

using xml::Scanner;

namespace {

int ToInt(std::string_view s, int fallback)
{
    int value = fallback;
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() ? value : fallback;
}

} // namespace

void Styles::Load(const std::string& text, const std::string& partName)
{
    Scanner s(text, partName);
    std::string parent; // the local name of the element whose children are read
    while (true) {
        Scanner::Token t = s.Next();
        if (t == Scanner::Token::End)
            break;
        if (t == Scanner::Token::EndElement) {
            if (s.Depth() == 1)
                parent.clear();
            continue;
        }
        if (t != Scanner::Token::StartElement || !xml::IsMainNs(s.Namespace()))
            continue;
        if (s.Depth() == 2) {
            if (s.Local() == "numFmts" || s.Local() == "cellXfs")
                parent = std::string(s.Local());
            else
                s.SkipElement();
            continue;
        }
        if (s.Depth() != 3)
            continue;
        if (parent == "numFmts" && s.Local() == "numFmt") {
            const xml::Attribute* id = s.Find("numFmtId");
            const xml::Attribute* code = s.Find("formatCode");
            if (id && code) {
                std::string decoded;
                xml::DecodeXml(code->raw, decoded, true);
                std::string value;
                xml::DecodeOoxml(decoded, value);
                custom_[ToInt(id->raw, -1)] = std::move(value);
            }
        } else if (parent == "cellXfs" && s.Local() == "xf") {
            const xml::Attribute* id = s.Find("numFmtId");
            xfNumFmt_.push_back(id ? ToInt(id->raw, 0) : 0);
        }
        if (!s.SelfClosing())
            s.SkipElement();
    }
}

std::string_view Styles::FormatCode(std::size_t styleIndex) const
{
    if (styleIndex >= xfNumFmt_.size())
        return "General";
    int id = xfNumFmt_[styleIndex];
    auto it = custom_.find(id);
    if (it != custom_.end())
        return it->second;
    std::string_view builtin = BuiltinFormatCode(id);
    return builtin.empty() ? std::string_view("General") : builtin;
}

} // namespace tavrello::workbook
