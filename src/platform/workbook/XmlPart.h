#pragma once
// Small XML parts held as pugixml trees (content types, relationships, the
// workbook part, tables, styles), and the text encoding of every part.
// A tree is parsed keeping whitespace-only text, comments, processing
// instructions and the declaration, and saved raw in the part's own encoding,
// so that a part we change loses nothing but the changed values.
// Internal to the component; faults throw Fault.
#include <pugixml.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace tavrello::workbook {

struct XmlPart {
    std::string name; // the zip entry name
    pugi::xml_document doc;
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    bool bom = false;
    bool dirty = false;
    // What stands before the root element and after it, as read: the tree does not
    // keep the line breaks there.
    std::string prolog, epilog;

    // Parses `bytes`. Throws a Fault naming the part and line on malformed XML
    // or a document type declaration.
    void Load(std::string bytes, std::string partName);
    std::string Save() const;
    pugi::xml_node Root() const { return doc.document_element(); }
};

// Part text in UTF-8 for the scanner, and back. Parts are UTF-8 nearly always;
// one in UTF-16 (or declared Latin-1) is converted, and saved again in its own
// encoding.
struct TextEncoding {
    bool utf8 = true;
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    bool bom = false;
};
std::string PartTextToUtf8(std::string bytes, const std::string& partName, TextEncoding& encoding);
std::string Utf8ToPartText(std::string text, const TextEncoding& encoding);

// Namespace-aware access to a tree, whatever the prefixes.
std::string_view LocalName(std::string_view qname);
std::string_view NamespaceOf(pugi::xml_node node); // resolved from the xmlns attributes in scope
std::string_view NamespaceOfPrefix(pugi::xml_node node, std::string_view prefix);
bool IsMain(pugi::xml_node node, std::string_view local); // main spreadsheet namespace, either form
std::vector<pugi::xml_node> MainChildren(pugi::xml_node node, std::string_view local);
pugi::xml_node MainChild(pugi::xml_node node, std::string_view local);
// An attribute by local name in no namespace (as main-namespace attributes are written).
pugi::xml_attribute PlainAttribute(pugi::xml_node node, std::string_view local);
// The r:id attribute (relationships namespace, either form).
pugi::xml_attribute RelIdAttribute(pugi::xml_node node);
// A new child element named with the parent's prefix.
pugi::xml_node AppendLikeParent(pugi::xml_node parent, std::string_view local);

} // namespace tavrello::workbook
