#include "platform/workbook/XmlScanner.h"

#include "platform/workbook/Fault.h"
#include "platform/workbook/XmlText.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavrello::workbook::xml {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameStart(char c)
{
    auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

// The characters that end a name in a tag: white space, '/', '>', '=', quotes, '&' and
// '<'. A table: names are read a character at a time in every tag.
constexpr struct NameStops {
    bool stop[256] = {};
    constexpr NameStops()
    {
        for (unsigned char c : std::string_view(" \t\n\r/>='\"&<"))
            stop[c] = true;
    }
} kNameStops;

inline bool IsNameStop(char c) { return kNameStops.stop[static_cast<unsigned char>(c)]; }

// The first position from `p` on, before `n`, that holds `a` or `b`; `n` when none does.
// Sixteen characters at a time where the processor can: the values and texts of a
// sheet are a few characters long each and vary in length, so that a loop over single
// characters mispredicts where each ends.
inline std::size_t FindEither(const char* s, std::size_t p, std::size_t n, char a, char b)
{
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    for (; p + 16 <= n; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
        const int found
            = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)));
        if (found)
            return p + std::size_t(__builtin_ctz(unsigned(found)));
    }
#endif
    while (p < n && s[p] != a && s[p] != b)
        ++p;
    return p;
}

// Names are short: a plain loop finds the colon faster than a call to memchr.
std::size_t ColonOf(std::string_view qname)
{
    for (std::size_t i = 0; i < qname.size(); ++i)
        if (qname[i] == ':')
            return i;
    return std::string_view::npos;
}

std::string_view LocalOf(std::string_view qname)
{
    std::size_t colon = ColonOf(qname);
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::string_view PrefixOf(std::string_view qname)
{
    std::size_t colon = ColonOf(qname);
    return colon == std::string_view::npos ? std::string_view {} : qname.substr(0, colon);
}

} // namespace

Scanner::Scanner(std::string_view text, std::string partName)
    : text_(text)
    , part_(std::move(partName))
{
    if (text_.size() >= 3 && std::memcmp(text_.data(), "\xEF\xBB\xBF", 3) == 0)
        pos_ = 3;
    stack_.reserve(16);
    attrs_.reserve(8);
}

Scanner::Scanner(std::string_view text, std::string partName, std::string_view fallbackNamespace)
    : Scanner(text, std::move(partName))
{
    fallback_ = fallbackNamespace;
    fragment_ = true;
}

std::string_view Scanner::Prefix() const { return PrefixOf(qname_); }

const Attribute* Scanner::Find(std::string_view local, std::string_view ns) const
{
    for (const Attribute& a : attrs_)
        if (a.local.size() == local.size() && !local.empty() && a.local[0] == local[0]
            && SameName(a.local, local) && SameName(a.ns, ns))
            return &a;
    return nullptr;
}

void Scanner::Fail(const std::string& what, std::size_t offset) const
{
    offset = std::min(offset, text_.size());
    std::size_t line
        = 1 + std::size_t(std::count(text_.begin(), text_.begin() + std::ptrdiff_t(offset), '\n'));
    ThrowFault("the part " + part_ + " is damaged at line " + std::to_string(line) + ": " + what);
}

std::string_view Scanner::Resolve(std::string_view prefix, std::size_t offset) const
{
    if (lastVersion_ == version_ && SameName(prefix, lastPrefix_))
        return lastNs_;
    if (prefix == "xml")
        return kXmlNs;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it)
        if (SameName(it->first, prefix)) {
            lastPrefix_ = prefix;
            lastNs_ = it->second;
            lastVersion_ = version_;
            return it->second;
        }
    if (fragment_)
        return fallback_;
    if (prefix.empty())
        return {};
    Fail("the namespace prefix \"" + std::string(prefix) + "\" is not declared", offset);
}

std::string_view Scanner::TextContent() const { return RawText(); }

void Scanner::AppendText(std::string& out) const
{
    if (cdata_) {
        out.append(RawText());
        return;
    }
    if (!DecodeXml(RawText(), out))
        Fail("a character reference or entity is not valid");
}

std::string Scanner::Decode(const Attribute& attribute) const
{
    std::string out;
    if (!DecodeXml(attribute.raw, out, true))
        Fail("the attribute " + std::string(attribute.qname)
                + " holds a bad character reference or entity",
            attribute.valueStart);
    return out;
}

void Scanner::ReadStartTag()
{
    const std::size_t n = text_.size();
    std::size_t p = pos_ + 1;
    std::size_t nameStart = p;
    std::size_t colon = std::string_view::npos;
    while (p < n && !IsNameStop(text_[p])) {
        if (text_[p] == ':' && colon == std::string_view::npos)
            colon = p - nameStart;
        ++p;
    }
    if (p == nameStart || p >= n)
        Fail("an element tag is not complete", pos_);
    if (!IsNameStart(text_[nameStart]))
        Fail("an element name is not valid", pos_);
    // Kept in a local as well: read back from the member just written, it would wait for
    // the write to land.
    const std::string_view qname = text_.substr(nameStart, p - nameStart);
    qname_ = qname;
    attrs_.clear();
    selfClosing_ = false;
    const std::size_t bindingsBefore = bindings_.size();
    bool prefixed = false; // an attribute has a prefix
    while (true) {
        while (p < n && IsSpace(text_[p]))
            ++p;
        if (p >= n)
            Fail("the tag <" + std::string(qname_) + "> is not closed", pos_);
        char c = text_[p];
        if (c == '>') {
            ++p;
            break;
        }
        if (c == '/') {
            if (p + 1 >= n || text_[p + 1] != '>')
                Fail("the tag <" + std::string(qname_) + "> is not closed", pos_);
            selfClosing_ = true;
            p += 2;
            break;
        }
        std::size_t an = p;
        while (p < n && !IsNameStop(text_[p])) {
            prefixed |= text_[p] == ':';
            ++p;
        }
        if (p == an || !IsNameStart(text_[an]) || (!attrs_.empty() && !IsSpace(text_[an - 1])))
            Fail("the tag <" + std::string(qname_) + "> has a malformed attribute", an);
        std::string_view aname = text_.substr(an, p - an);
        while (p < n && IsSpace(text_[p]))
            ++p;
        if (p >= n || text_[p] != '=')
            Fail("the attribute " + std::string(aname) + " has no value", an);
        ++p;
        while (p < n && IsSpace(text_[p]))
            ++p;
        if (p >= n || (text_[p] != '"' && text_[p] != '\''))
            Fail("the value of the attribute " + std::string(aname) + " is not quoted", an);
        char quote = text_[p++];
        std::size_t vs = p;
        std::size_t ve = FindEither(text_.data(), p, n, quote, '<');
        const bool markup = ve < n && text_[ve] == '<';
        if (markup)
            ve = FindEither(text_.data(), ve, n, quote, quote);
        if (ve >= n)
            Fail("the value of the attribute " + std::string(aname) + " is not closed", an);
        std::string_view value = text_.substr(vs, ve - vs);
        if (markup)
            Fail("the value of the attribute " + std::string(aname) + " holds '<'", an);
        if (attrs_.size() >= 1024)
            Fail("the tag <" + std::string(qname_)
                    + "> has more attributes than any workbook part uses",
                an);
        for (const Attribute& other : attrs_)
            if (SameName(other.qname, aname))
                Fail("the attribute " + std::string(aname) + " is given twice", an);
        // Made in place, field by field: copied from a whole made on the stack, the copy
        // waits for the writes of its parts.
        Attribute& added = attrs_.emplace_back();
        added.qname = aname;
        added.raw = value;
        added.valueStart = vs;
        if (aname.size() >= 5 && aname[0] == 'x' && aname.substr(0, 5) == "xmlns") {
            if (aname.size() == 5) {
                bindings_.emplace_back(std::string_view {}, value);
                ++version_;
            } else if (aname[5] == ':' && aname.size() > 6) {
                bindings_.emplace_back(aname.substr(6), value);
                ++version_;
            }
        }
        p = ve + 1;
    }
    start_ = pos_;
    end_ = p;
    pos_ = p;
    local_ = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    ns_ = Resolve(
        colon == std::string_view::npos ? std::string_view {} : qname.substr(0, colon), start_);
    for (Attribute& a : attrs_) {
        std::size_t c = prefixed ? ColonOf(a.qname) : std::string_view::npos;
        if (c == std::string_view::npos) {
            a.local = a.qname;
            continue;
        }
        a.local = a.qname.substr(c + 1);
        std::string_view prefix = a.qname.substr(0, c);
        if (prefix != "xmlns")
            a.ns = Resolve(prefix, a.valueStart);
    }
    if (stack_.empty()) {
        if (rootSeen_)
            Fail("there is more than one root element", start_);
        rootSeen_ = true;
    }
    if (stack_.size() > 256)
        Fail("elements are nested too deeply", start_);
    stack_.push_back(Open { qname_, ns_, bindingsBefore });
    pendingEnd_ = selfClosing_;
}

Scanner::Token Scanner::Next()
{
    cdata_ = false;
    if (pendingEnd_) {
        pendingEnd_ = false;
        // qname_, local_ and ns_ still describe the self-closing element.
        start_ = end_ = pos_;
        if (bindings_.size() != stack_.back().bindings) {
            bindings_.resize(stack_.back().bindings);
            ++version_;
        }
        stack_.pop_back();
        return Token::EndElement;
    }
    const std::size_t n = text_.size();
    while (true) {
        if (pos_ >= n) {
            if (!stack_.empty())
                Fail("the part ends before the element <" + std::string(stack_.back().qname)
                        + "> is closed",
                    n);
            if (!rootSeen_)
                Fail("it holds no XML element", 0);
            start_ = end_ = n;
            return Token::End;
        }
        if (text_[pos_] != '<') {
            // Runs of text between tags are short in spreadsheet parts: no call to memchr.
            const std::size_t stop = FindEither(text_.data(), pos_, n, '<', '<');
            if (stack_.empty()) {
                for (std::size_t i = pos_; i < stop; ++i)
                    if (!IsSpace(text_[i]))
                        Fail("there is text outside the root element", i);
                pos_ = stop;
                continue;
            }
            start_ = pos_;
            end_ = stop;
            pos_ = stop;
            return Token::Text;
        }
        if (pos_ + 1 >= n)
            Fail("a tag is not complete", pos_);
        char c = text_[pos_ + 1];
        if (c == '!') {
            if (text_.compare(pos_, 4, "<!--") == 0) {
                std::size_t close = text_.find("-->", pos_ + 4);
                if (close == std::string_view::npos)
                    Fail("a comment is not closed", pos_);
                pos_ = close + 3;
                continue;
            }
            if (text_.compare(pos_, 9, "<![CDATA[") == 0) {
                std::size_t close = text_.find("]]>", pos_ + 9);
                if (close == std::string_view::npos)
                    Fail("a CDATA section is not closed", pos_);
                if (stack_.empty())
                    Fail("there is text outside the root element", pos_);
                start_ = pos_ + 9;
                end_ = close;
                pos_ = close + 3;
                cdata_ = true;
                return Token::Text;
            }
            if (text_.compare(pos_, 9, "<!DOCTYPE") == 0)
                Fail("it holds a document type declaration (DTD), which workbook parts never have",
                    pos_);
            Fail("a markup declaration is not valid here", pos_);
        }
        if (c == '?') {
            std::size_t close = text_.find("?>", pos_ + 2);
            if (close == std::string_view::npos)
                Fail("a processing instruction is not closed", pos_);
            pos_ = close + 2;
            continue;
        }
        if (c == '/') {
            std::size_t p = pos_ + 2;
            std::size_t nameStart = p;
            while (p < n && !IsNameStop(text_[p]))
                ++p;
            std::string_view name = text_.substr(nameStart, p - nameStart);
            while (p < n && IsSpace(text_[p]))
                ++p;
            if (p >= n || text_[p] != '>')
                Fail("the end tag </" + std::string(name) + "> is not closed", pos_);
            if (stack_.empty())
                Fail("the end tag </" + std::string(name) + "> has no start tag", pos_);
            if (!SameName(stack_.back().qname, name))
                Fail("the element <" + std::string(stack_.back().qname) + "> is closed by </"
                        + std::string(name) + ">",
                    pos_);
            start_ = pos_;
            end_ = p + 1;
            pos_ = end_;
            qname_ = name;
            local_ = LocalOf(name);
            ns_ = stack_.back().ns;
            if (bindings_.size() != stack_.back().bindings) {
                bindings_.resize(stack_.back().bindings);
                ++version_;
            }
            stack_.pop_back();
            selfClosing_ = false;
            return Token::EndElement;
        }
        ReadStartTag();
        return Token::StartElement;
    }
}

namespace {
std::atomic<bool> readPlainCells { true };
}

void SetReadPlainCells(bool on) { readPlainCells = on; }

bool ReadPlainCells() { return readPlainCells.load(std::memory_order_relaxed); }

bool Scanner::PlainElementStart(std::size_t& p) const
{
    if (pendingEnd_ || stack_.empty())
        return false;
    p = pos_;
    while (p < text_.size() && IsSpace(text_[p]))
        ++p;
    return true;
}

bool Scanner::PlainElementRead(std::size_t start, std::size_t end)
{
    pos_ = end;
    start_ = start;
    end_ = end;
    selfClosing_ = false;
    cdata_ = false;
    return true;
}

bool Scanner::ReadPlainCell(PlainCell& cell)
{
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t p = 0;
    if (!PlainElementStart(p))
        return false;
    if (p + 2 >= n || s[p] != '<' || s[p + 1] != 'c')
        return false;
    const std::size_t start = p;
    p += 2;
    // Field by field, and the names seen without clearing their array first: this runs for
    // every cell.
    cell.start = start;
    cell.r.reset();
    cell.s.reset();
    cell.t.reset();
    cell.formula = cell.value = false;
    std::size_t nameStarts[8], nameSizes[8];
    std::size_t count = 0;
    bool selfClosing = false;
    while (true) {
        const std::size_t before = p;
        while (p < n && IsSpace(s[p]))
            ++p;
        if (p >= n)
            return false;
        if (s[p] == '>') {
            ++p;
            break;
        }
        if (s[p] == '/') {
            if (p + 1 >= n || s[p + 1] != '>')
                return false;
            p += 2;
            selfClosing = true;
            break;
        }
        // An attribute: white space before it (else the name was longer than "c").
        if (p == before)
            return false;
        const std::size_t nameStart = p;
        while (p < n && ((s[p] >= 'a' && s[p] <= 'z') || (s[p] >= 'A' && s[p] <= 'Z')))
            ++p;
        if (p == nameStart || p + 1 >= n || s[p] != '=' || (s[p + 1] != '"' && s[p + 1] != '\''))
            return false;
        const std::string_view name(s + nameStart, p - nameStart);
        if (name.size() >= 5 && name.substr(0, 5) == "xmlns")
            return false;
        const char quote = s[p + 1];
        const std::size_t valueStart = p + 2;
        p = FindEither(s, valueStart, n, quote, '<');
        if (p >= n || s[p] != quote)
            return false;
        const std::string_view value(s + valueStart, p - valueStart);
        ++p;
        if (count == std::size(nameStarts))
            return false;
        for (std::size_t i = 0; i < count; ++i)
            if (SameName(std::string_view(s + nameStarts[i], nameSizes[i]), name))
                return false;
        nameStarts[count] = nameStart;
        nameSizes[count++] = name.size();
        if (name.size() == 1) {
            if (name[0] == 'r')
                cell.r = value;
            else if (name[0] == 's')
                cell.s = value;
            else if (name[0] == 't')
                cell.t = value;
        }
    }
    // <f>text</f>, then <v>text</v>, each when there, then </c>.
    const auto child = [&](char name, std::size_t& textStart, std::size_t& textEnd) {
        if (p + 3 > n || s[p] != '<' || s[p + 1] != name || s[p + 2] != '>')
            return false;
        textStart = p + 3;
        textEnd = FindEither(s, textStart, n, '<', '<');
        if (textEnd + 4 > n || s[textEnd + 1] != '/' || s[textEnd + 2] != name
            || s[textEnd + 3] != '>')
            return false;
        p = textEnd + 4;
        return true;
    };
    if (!selfClosing) {
        cell.formula = child('f', cell.formulaStart, cell.formulaEnd);
        cell.value = child('v', cell.valueStart, cell.valueEnd);
        if (p + 4 > n || s[p] != '<' || s[p + 1] != '/' || s[p + 2] != 'c' || s[p + 3] != '>')
            return false;
        p += 4;
    }
    return PlainElementRead(start, p);
}

bool Scanner::ReadPlainStringItem(std::string_view& text)
{
    const char* s = text_.data();
    const std::size_t n = text_.size();
    std::size_t p = 0;
    if (!PlainElementStart(p))
        return false;
    const std::size_t start = p;
    const auto take = [&](std::string_view markup) {
        if (n - p < markup.size() || std::memcmp(s + p, markup.data(), markup.size()) != 0)
            return false;
        p += markup.size();
        return true;
    };
    if (!take("<si><t") || !(take(">") || take(" xml:space=\"preserve\">")))
        return false;
    const std::size_t textStart = p;
    p = FindEither(s, p, n, '<', '&');
    const std::size_t textEnd = p;
    if (p >= n || s[p] != '<' || !take("</t></si>"))
        return false;
    text = std::string_view(s + textStart, textEnd - textStart);
    if (text.find('\r') != std::string_view::npos)
        return false;
    return PlainElementRead(start, p);
}

void Scanner::SkipElement()
{
    const int depth = Depth();
    while (true) {
        Token t = Next();
        if (t == Token::End)
            return;
        if (t == Token::EndElement && Depth() < depth)
            return;
    }
}

void Scanner::SkipElementTo(std::size_t endTagStart)
{
    // Whatever the element held was closed before its end tag, with the namespaces it
    // declared: the stack is as it is now.
    if (!pendingEnd_ && endTagStart >= pos_ && endTagStart < text_.size())
        pos_ = endTagStart;
    SkipElement();
}

bool ReadStringItem(Scanner& s, std::string& raw, std::optional<std::string_view>* verbatim)
{
    const int parentDepth = s.Depth() - 1;
    bool rich = false;
    int inText = 0; // depth of the <t> being read, 0 when none
    // The text as it stands in the part, while it is one piece that needs no decoding.
    std::optional<std::string_view> plain;
    bool copied = false; // some of the text is in `raw`
    const auto finish = [&] {
        if (verbatim)
            *verbatim = copied ? std::nullopt : std::optional<std::string_view>(plain.value_or(""));
        else if (plain)
            raw.append(*plain);
        return rich;
    };
    while (true) {
        const Scanner::Token t = s.Next();
        if (t == Scanner::Token::End)
            return finish();
        if (t == Scanner::Token::EndElement) {
            if (s.Depth() == parentDepth)
                return finish();
            if (inText && s.Depth() < inText)
                inText = 0;
            continue;
        }
        if (t == Scanner::Token::Text) {
            if (!inText)
                continue;
            const std::string_view text = s.RawText();
            if (!copied && !plain
                && (s.IsCData() || text.find_first_of("&\r") == std::string_view::npos)) {
                plain = text;
                continue;
            }
            if (plain) {
                raw.append(*plain);
                plain.reset();
            }
            copied = true;
            s.AppendText(raw);
            continue;
        }
        if (t != Scanner::Token::StartElement)
            continue;
        const bool main = IsMainNs(s.Namespace());
        if (main && s.Local() == "rPh") {
            rich = true;
            s.SkipElement();
        } else if (main && s.Local() == "r") {
            rich = true;
        } else if (main && s.Local() == "t" && !inText) {
            inText = s.Depth();
        } else if (!(main && s.Local() == "t")) {
            s.SkipElement();
        }
    }
}

} // namespace tavrello::workbook::xml
