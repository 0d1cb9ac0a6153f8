#include "platform/workbook/XmlPart.h"

#include "platform/workbook/Fault.h"
#include "platform/workbook/XmlScanner.h"

#include <algorithm>
#include <cstring>

namespace tavrello::workbook {

namespace {

constexpr unsigned kParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;

class StringWriter : public pugi::xml_writer {
public:
    std::string out;
    void write(const void* data, std::size_t size) override
    {
        out.append(static_cast<const char*>(data), size);
    }
};

bool HasUtf8Bom(std::string_view bytes)
{
    return bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0;
}

// True when the bytes are UTF-8 by their BOM or declaration (or say nothing).
bool LooksUtf8(std::string_view bytes)
{
    if (HasUtf8Bom(bytes))
        return true;
    if (bytes.size() >= 2
        && ((bytes[0] == '\xFF' && bytes[1] == '\xFE')
            || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return false;
    if (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))
        return false;
    if (bytes.substr(0, 5) != "<?xml")
        return true;
    std::size_t end = bytes.find("?>");
    std::string_view decl = bytes.substr(
        0, end == std::string_view::npos ? std::min<std::size_t>(bytes.size(), 200) : end);
    std::size_t enc = decl.find("encoding");
    if (enc == std::string_view::npos)
        return true;
    std::size_t q = decl.find_first_of("\"'", enc);
    if (q == std::string_view::npos)
        return true;
    std::size_t q2 = decl.find(decl[q], q + 1);
    std::string value(decl.substr(q + 1, q2 == std::string_view::npos ? 0 : q2 - q - 1));
    for (char& c : value)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return value == "utf-8" || value == "utf8" || value == "us-ascii" || value == "ascii"
        || value.empty();
}

// Where the root element starts: the first '<' that opens no declaration,
// instruction, comment or document type.
std::size_t RootStart(std::string_view text)
{
    std::size_t p = 0;
    while ((p = text.find('<', p)) != std::string_view::npos) {
        if (text.compare(p, 4, "<!--") == 0) {
            std::size_t end = text.find("-->", p + 4);
            if (end == std::string_view::npos)
                return end;
            p = end + 3;
        } else if (text.compare(p, 2, "<?") == 0 || text.compare(p, 2, "<!") == 0) {
            std::size_t end = text.find('>', p + 2);
            if (end == std::string_view::npos)
                return end;
            p = end + 1;
        } else {
            return p;
        }
    }
    return p;
}

[[noreturn]] void ThrowParseFault(
    const pugi::xml_parse_result& result, std::string_view bytes, const std::string& part)
{
    std::size_t offset = std::min<std::size_t>(
        std::size_t(std::max<std::ptrdiff_t>(result.offset, 0)), bytes.size());
    std::size_t line
        = 1 + std::size_t(std::count(bytes.begin(), bytes.begin() + std::ptrdiff_t(offset), '\n'));
    ThrowFault("the part " + part + " is damaged at line " + std::to_string(line) + ": "
        + result.description());
}

void CheckNoDoctype(const pugi::xml_document& doc, const std::string& part)
{
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_doctype)
            ThrowFault("the part " + part
                + " holds a document type declaration (DTD), which workbook parts never have");
    if (!doc.document_element())
        ThrowFault("the part " + part + " holds no XML element");
}

} // namespace

void XmlPart::Load(std::string bytes, std::string partName)
{
    name = std::move(partName);
    bom = HasUtf8Bom(bytes);
    // A quick look first, so that a DTD is refused before any parser sees it.
    if (bytes.find("<!DOCTYPE") != std::string::npos
        || bytes.find("<!ENTITY") != std::string::npos) {
        if (LooksUtf8(bytes))
            ThrowFault("the part " + name
                + " holds a document type declaration (DTD), which workbook parts never have");
    }
    pugi::xml_parse_result result
        = doc.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
    if (!result)
        ThrowParseFault(result, bytes, name);
    encoding = result.encoding;
    CheckNoDoctype(doc, name);
    if (encoding == pugi::encoding_utf8) {
        std::size_t rootStart = RootStart(bytes);
        std::size_t rootEnd = bytes.rfind('>');
        if (rootStart != std::string::npos && rootEnd != std::string::npos
            && rootEnd >= rootStart) {
            prolog = bytes.substr(0, rootStart);
            epilog = bytes.substr(rootEnd + 1);
        }
    }
}

std::string XmlPart::Save() const
{
    StringWriter writer;
    unsigned flags = pugi::format_raw | pugi::format_no_declaration;
    if (bom)
        flags |= pugi::format_write_bom;
    doc.save(writer, "", flags, encoding);
    std::string out = std::move(writer.out);
    if (!prolog.empty() || !epilog.empty()) {
        // The declaration, comments and instructions around the root are never
        // changed here: put them back exactly as they were written.
        std::size_t rootStart = RootStart(out);
        std::size_t rootEnd = out.rfind('>');
        if (rootStart != std::string::npos && rootEnd != std::string::npos && rootEnd >= rootStart)
            out = prolog + out.substr(rootStart, rootEnd + 1 - rootStart) + epilog;
    }
    return out;
}

std::string PartTextToUtf8(std::string bytes, const std::string& partName, TextEncoding& encoding)
{
    encoding = TextEncoding {};
    if (LooksUtf8(bytes))
        return bytes;
    pugi::xml_document doc;
    pugi::xml_parse_result result
        = doc.load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
    if (!result)
        ThrowParseFault(result, {}, partName);
    CheckNoDoctype(doc, partName);
    encoding.utf8 = false;
    encoding.encoding = result.encoding;
    encoding.bom
        = bytes.size() >= 2 && (bytes[0] == '\xFF' || bytes[0] == '\xFE' || bytes[0] == '\xEF');
    StringWriter writer;
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(writer.out);
}

std::string Utf8ToPartText(std::string text, const TextEncoding& encoding)
{
    if (encoding.utf8)
        return text;
    pugi::xml_document doc;
    pugi::xml_parse_result result
        = doc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_utf8);
    if (!result)
        ThrowFault("a changed part could not be written back in its encoding");
    StringWriter writer;
    unsigned flags = pugi::format_raw | pugi::format_no_declaration;
    if (encoding.bom)
        flags |= pugi::format_write_bom;
    doc.save(writer, "", flags, encoding.encoding);
    return std::move(writer.out);
}

std::string_view LocalName(std::string_view qname)
{
    std::size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string_view NamespaceOfPrefix(pugi::xml_node node, std::string_view prefix)
{
    if (prefix == "xml")
        return xml::kXmlNs;
    std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
        pugi::xml_attribute a = n.attribute(attr.c_str());
        if (a)
            return a.value();
    }
    return {};
}

std::string_view NamespaceOf(pugi::xml_node node)
{
    std::string_view qname = node.name();
    std::size_t colon = qname.find(':');
    return NamespaceOfPrefix(
        node, colon == std::string_view::npos ? std::string_view {} : qname.substr(0, colon));
}

bool IsMain(pugi::xml_node node, std::string_view local)
{
    return node.type() == pugi::node_element && LocalName(node.name()) == local
        && xml::IsMainNs(NamespaceOf(node));
}

std::vector<pugi::xml_node> MainChildren(pugi::xml_node node, std::string_view local)
{
    std::vector<pugi::xml_node> out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (IsMain(c, local))
            out.push_back(c);
    return out;
}

pugi::xml_node MainChild(pugi::xml_node node, std::string_view local)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (IsMain(c, local))
            return c;
    return {};
}

pugi::xml_attribute PlainAttribute(pugi::xml_node node, std::string_view local)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (std::string_view(a.name()) == local)
            return a;
    return {};
}

pugi::xml_attribute RelIdAttribute(pugi::xml_node node)
{
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        std::string_view qname = a.name();
        std::size_t colon = qname.find(':');
        if (colon == std::string_view::npos || qname.substr(colon + 1) != "id")
            continue;
        std::string_view prefix = qname.substr(0, colon);
        if (prefix != "xmlns" && xml::IsRelNs(NamespaceOfPrefix(node, prefix)))
            return a;
    }
    return {};
}

pugi::xml_node AppendLikeParent(pugi::xml_node parent, std::string_view local)
{
    std::string_view qname = parent.name();
    std::size_t colon = qname.find(':');
    std::string name = colon == std::string_view::npos
        ? std::string(local)
        : std::string(qname.substr(0, colon + 1)) + std::string(local);
    return parent.append_child(name.c_str());
}

} // namespace tavrello::workbook
