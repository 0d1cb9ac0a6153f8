#pragma once
// A pull reader over one XML part held as UTF-8 text. It reports elements with
// their byte offsets in the text, so that a part can be changed by replacing a
// few spans and copying the rest as it was. Element and attribute names are
// resolved to namespaces whatever their prefixes. Internal to the component.
//
// The reader checks what it passes over (tags match, one root, attributes
// quoted, no document type declaration) and throws a Fault naming
// the part and the line on the first fault.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrello::workbook::xml {

// The namespaces of spreadsheet parts, transitional and strict.
inline constexpr std::string_view kMainNs
    = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view kMainNsStrict = "http://purl.oclc.org/ooxml/spreadsheetml/main";
inline constexpr std::string_view kRelNs
    = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kRelNsStrict
    = "http://purl.oclc.org/ooxml/officeDocument/relationships";
inline constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kExcel2006Ns
    = "http://schemas.microsoft.com/office/excel/2006/main";

inline bool IsMainNs(std::string_view ns) { return ns == kMainNs || ns == kMainNsStrict; }

// Whether two names are the same. Names are short: a plain loop, inlined, compares them
// faster than a call to memcmp in the loops that read every cell.
inline bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}
inline bool IsRelNs(std::string_view ns) { return ns == kRelNs || ns == kRelNsStrict; }

struct Attribute {
    std::string_view qname;
    std::string_view local;
    std::string_view ns; // resolved; empty for an unprefixed attribute
    std::string_view raw; // the value as written, escapes not decoded
    std::size_t valueStart = 0; // offset of the value's first character
};

// Whether worksheets read the cells written the plain way whole at once (ReadPlainCell).
// On unless turned off; off, every cell is read token by token (the tests compare the two).
void SetReadPlainCells(bool on);
bool ReadPlainCells();

// A cell element read whole by Scanner::ReadPlainCell: where it starts, the values of its
// r, s and t attributes as written (none when it has not the attribute), and the text
// of its <v>.
struct PlainCell {
    std::size_t start = 0;
    std::optional<std::string_view> r, s, t;
    bool formula = false; // it holds an <f>
    bool value = false; // it holds a <v>
    std::size_t valueStart = 0, valueEnd = 0;
    std::size_t formulaStart = 0, formulaEnd = 0; // the <f> text, when it holds one
};

class Scanner {
public:
    enum class Token { StartElement, EndElement, Text, End };

    Scanner(std::string_view text, std::string partName);
    // For a fragment cut out of a part: prefixes declared outside it resolve
    // to `fallbackNamespace` instead of failing.
    Scanner(std::string_view text, std::string partName, std::string_view fallbackNamespace);

    Token Next();

    // For StartElement and EndElement.
    std::string_view QName() const { return qname_; }
    std::string_view Local() const { return local_; }
    std::string_view Namespace() const { return ns_; }
    std::string_view Prefix() const;
    bool SelfClosing() const { return selfClosing_; }
    // For StartElement: the attributes, in the order written.
    const std::vector<Attribute>& Attributes() const { return attrs_; }
    const Attribute* Find(std::string_view local, std::string_view ns = {}) const;

    // The span of the current token: the whole tag, or the whole text run. For
    // the end of a self-closing element both are the end of its tag.
    std::size_t TokenStart() const { return start_; }
    std::size_t TokenEnd() const { return end_; }
    // For Text: the text as written (escapes not decoded); CDATA sections are
    // reported as their own Text tokens with IsCData() true.
    std::string_view RawText() const { return text_.substr(start_, end_ - start_); }
    std::string_view TextContent() const;
    bool IsCData() const { return cdata_; }
    // Appends the decoded text of the current Text token.
    void AppendText(std::string& out) const;
    // Decodes an attribute value; throws on a bad escape.
    std::string Decode(const Attribute& attribute) const;

    // The depth of the current element (the root is 1).
    int Depth() const { return int(stack_.size()); }

    // The namespace an element without a prefix would have here.
    std::string_view DefaultNamespace() const { return Resolve({}, start_); }

    // Between tokens, inside an element: when what follows (after white space) is a cell
    // element written the plain way, reads it whole, as Next would, and passes over it:
    // a <c> without a prefix whose attributes have plain names (letters, no namespace
    // declaration), quoted right after their "=", holding nothing or an <f> without
    // attributes and a <v>, in that order, each holding text without markup. Each part
    // of it is checked as Next checks it (tags closed, attributes given once, values
    // without '<'); TokenStart is then where it starts. False, reading nothing, for
    // anything else, which Next then reads. (The cells of a sheet are mostly written so:
    // read this way, they are read at about twice the speed.)
    bool ReadPlainCell(PlainCell& cell);
    // The same for a string item written the plain way: an <si> without a prefix or
    // attributes holding one <t> (without attributes, or with xml:space="preserve") of
    // text without markup, references or carriage returns; `text` is that text.
    // TokenStart and TokenEnd are then where the item starts and ends.
    bool ReadPlainStringItem(std::string_view& text);

    // Skips the rest of the current element (after its StartElement).
    void SkipElement();
    // The same, for an element read through before: `endTagStart` is where its end
    // tag starts, and what lies before it is not read again (nor checked).
    void SkipElementTo(std::size_t endTagStart);

    [[noreturn]] void Fail(const std::string& what, std::size_t offset) const;
    [[noreturn]] void Fail(const std::string& what) const { Fail(what, start_); }
    std::string_view Text() const { return text_; }
    const std::string& PartName() const { return part_; }

private:
    struct Open {
        std::string_view qname;
        std::string_view ns;
        std::size_t bindings; // bindings_.size() before this element's own
    };
    std::string_view Resolve(std::string_view prefix, std::size_t offset) const;
    void ReadStartTag();
    // For the plain readers: false when no element can start here (an end is pending, or
    // no element is open); otherwise `p` is where the next token starts, after white space.
    bool PlainElementStart(std::size_t& p) const;
    // For the plain readers: the element from `start` to `end` has been read whole; the
    // scanner stands after it, as after Next. Returns true.
    bool PlainElementRead(std::size_t start, std::size_t end);

    std::string_view text_;
    std::string part_;
    std::string_view fallback_;
    bool fragment_ = false;
    std::size_t pos_ = 0;
    std::size_t start_ = 0, end_ = 0;
    std::string_view qname_, local_, ns_;
    bool selfClosing_ = false;
    bool pendingEnd_ = false;
    bool cdata_ = false;
    bool rootSeen_ = false;
    std::vector<Attribute> attrs_;
    std::vector<Open> stack_;
    std::vector<std::pair<std::string_view, std::string_view>> bindings_;
    // The last prefix resolved and its namespace, while the bindings stay as they were.
    mutable std::string_view lastPrefix_, lastNs_;
    mutable std::size_t lastVersion_ = ~std::size_t(0);
    std::size_t version_ = 0; // changes whenever bindings_ changes
};

// Reads a string item (an <si> of the shared strings, an <is> of an inline string)
// whose start tag the scanner has just read, through its end tag: the text of its own
// <t>, or of the <t> of each run <r>, appended to `raw` (escapes of the part decoded,
// _xHHHH_ not). Phonetic runs (rPh) and anything else are skipped. Returns whether
// the item has runs or phonetic runs.
//
// With `verbatim`, text that stands in the part as it reads (one text or CDATA section
// without references or carriage returns, or none) is not copied: `raw` is left as it
// was and `*verbatim` is set to that text, a view into the scanner's text; otherwise
// `*verbatim` is set to null and the text appended to `raw`.
bool ReadStringItem(
    Scanner& s, std::string& raw, std::optional<std::string_view>* verbatim = nullptr);

} // namespace tavrello::workbook::xml
