#include "platform/workbook/SharedStrings.h"

#include "platform/workbook/Fault.h"
#include "platform/workbook/XmlScanner.h"
#include "platform/workbook/XmlText.h"

#include <charconv>

namespace tavrello::workbook {

using xml::Scanner;

SharedStrings::SharedStrings(std::string_view mainNamespace)
{
    text_ = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\""
        + std::string(mainNamespace) + "\" count=\"0\" uniqueCount=\"0\"></sst>";
    Parse("xl/sharedStrings.xml");
    dirty_ = true;
}

SharedStrings::SharedStrings(std::string text, std::string partName)
    : text_(std::move(text))
{
    Parse(partName);
}

void SharedStrings::Parse(const std::string& partName)
{
    Scanner s(text_, partName);
    if (s.Next() != Scanner::Token::StartElement || s.Local() != "sst"
        || !xml::IsMainNs(s.Namespace()))
        ThrowFault("the part " + partName + " is not a shared-string table");
    if (!s.Prefix().empty())
        prefix_ = std::string(s.Prefix()) + ":";
    if (const xml::Attribute* a = s.Find("count")) {
        countValue_ = a->valueStart;
        countLength_ = a->raw.size();
        long value = -1;
        auto r = std::from_chars(a->raw.data(), a->raw.data() + a->raw.size(), value);
        if (r.ec == std::errc() && r.ptr == a->raw.data() + a->raw.size() && value >= 0)
            originalCount_ = value;
    }
    if (const xml::Attribute* a = s.Find("uniqueCount")) {
        uniqueValue_ = a->valueStart;
        uniqueLength_ = a->raw.size();
    }
    rootTagEnd_ = s.TokenEnd();
    rootSelfClosing_ = s.SelfClosing();
    pool_.reserve(text_.size() / 2);
    std::string raw;
    while (true) {
        Scanner::Token t = s.Next();
        if (t == Scanner::Token::End)
            break;
        if (t == Scanner::Token::EndElement && s.Depth() == 0) {
            endTagStart_ = s.TokenStart();
            continue;
        }
        if (t != Scanner::Token::StartElement)
            continue;
        if (s.Depth() != 2 || s.Local() != "si" || !xml::IsMainNs(s.Namespace())) {
            s.SkipElement();
            continue;
        }
        // One <si>: its own <t>, or the <t> of each run <r>; phonetic runs are left out.
        const std::size_t siStart = s.TokenStart();
        raw.clear();
        const bool rich = xml::ReadStringItem(s, raw);
        const std::size_t offset = pool_.size();
        xml::DecodeOoxml(raw, pool_);
        if (pool_.size() > 0xFFFFFFFFu)
            ThrowFault("the part " + partName + " is too large");
        Entry entry { std::uint32_t(offset), std::uint32_t(pool_.size() - offset), rich };
        entry.xmlStart = std::uint32_t(siStart);
        entry.xmlEnd = std::uint32_t(s.TokenEnd());
        entries_.push_back(entry);
    }
    readEntries_ = entries_.size();
    refs_.assign(entries_.size(), 0);
    if (rootSelfClosing_)
        endTagStart_ = rootTagEnd_;
}

std::uint32_t SharedStrings::Add(std::string_view text)
{
    const std::size_t hash = std::hash<std::string_view> {}(text);
    auto [first, last] = added_.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (Get(it->second) == text)
            return it->second;
    const std::size_t offset = pool_.size();
    pool_.append(text);
    if (entries_.size() >= 0xFFFFFFFFu || pool_.size() > 0xFFFFFFFFu)
        throw Fault("the shared-string table is full");
    const auto index = std::uint32_t(entries_.size());
    entries_.push_back(Entry { std::uint32_t(offset), std::uint32_t(text.size()), false });
    refs_.push_back(0);
    AppendSi(text, appended_);
    added_.emplace(hash, index);
    dirty_ = true;
    return index;
}

std::uint32_t SharedStrings::AddRich(std::string_view text, std::string siXml)
{
    const std::size_t hash = std::hash<std::string_view> {}(siXml);
    auto [first, last] = added_.equal_range(hash);
    for (auto it = first; it != last; ++it)
        if (EntryXml(it->second) == siXml)
            return it->second;
    const std::size_t offset = pool_.size();
    pool_.append(text);
    if (entries_.size() >= 0xFFFFFFFFu || pool_.size() > 0xFFFFFFFFu)
        throw Fault("the shared-string table is full");
    const auto index = std::uint32_t(entries_.size());
    entries_.push_back(Entry { std::uint32_t(offset), std::uint32_t(text.size()), true });
    refs_.push_back(0);
    appendedRich_[index] = { appended_.size(), siXml.size() };
    appended_ += siXml;
    added_.emplace(hash, index);
    dirty_ = true;
    return index;
}

std::string_view SharedStrings::EntryXml(std::uint32_t index) const
{
    if (index < readEntries_) {
        const Entry& e = entries_[index];
        if (e.replacement != 0xFFFFFFFFu)
            return {};
        return std::string_view(text_).substr(e.xmlStart, e.xmlEnd - e.xmlStart);
    }
    auto it = appendedRich_.find(index);
    if (it == appendedRich_.end())
        return {};
    return std::string_view(appended_).substr(it->second.first, it->second.second);
}

void SharedStrings::AppendSi(std::string_view text, std::string& out) const
{
    out += '<';
    out += prefix_;
    out += "si><";
    out += prefix_;
    out += xml::NeedsSpacePreserve(text) ? "t xml:space=\"preserve\">" : "t>";
    xml::EncodeOoxmlText(text, out);
    out += "</";
    out += prefix_;
    out += "t></";
    out += prefix_;
    out += "si>";
}

void SharedStrings::ReplaceInPlace(
    std::uint32_t index, std::string_view text, std::string_view siXml)
{
    const std::string xmlCopy(siXml); // it may live in appended_, which is not touched, but be safe
    Entry& entry = entries_[index];
    const std::size_t offset = pool_.size();
    pool_.append(text);
    if (pool_.size() > 0xFFFFFFFFu)
        throw Fault("the shared-string table is full");
    entry.offset = std::uint32_t(offset);
    entry.length = std::uint32_t(text.size());
    entry.rich = !xmlCopy.empty();
    const std::size_t at = replacementArena_.size();
    if (xmlCopy.empty())
        AppendSi(text, replacementArena_);
    else
        replacementArena_ += xmlCopy;
    std::pair<std::uint32_t, std::uint32_t> span { std::uint32_t(at),
        std::uint32_t(replacementArena_.size() - at) };
    if (entry.replacement == 0xFFFFFFFFu) {
        entry.replacement = std::uint32_t(replacements_.size());
        replacements_.push_back(span);
    } else {
        replacements_[entry.replacement] = span;
    }
    dirty_ = true;
}

std::string SharedStrings::Serialize() const
{
    std::string out;
    out.reserve(text_.size() + appended_.size() + 64);
    // The root start tag, with its counts brought up to date.
    struct Replace {
        std::size_t at, length;
        std::string value;
    };
    std::vector<Replace> replaces;
    if (countValue_ != std::string::npos && (originalCount_ >= 0 || referencesComplete_)) {
        long count = std::max(0L, originalCount_ + countDelta_);
        if (referencesComplete_) {
            count = 0;
            for (std::uint32_t r : refs_)
                count += long(r);
        }
        replaces.push_back({ countValue_, countLength_, std::to_string(count) });
    }
    if (uniqueValue_ != std::string::npos)
        replaces.push_back({ uniqueValue_, uniqueLength_, std::to_string(entries_.size()) });
    if (replaces.size() == 2 && replaces[1].at < replaces[0].at)
        std::swap(replaces[0], replaces[1]);
    std::size_t pos = 0;
    for (const Replace& r : replaces) {
        out.append(text_, pos, r.at - pos);
        out += r.value;
        pos = r.at + r.length;
    }
    // Entries rewritten in place, in the order of the part.
    for (std::size_t i = 0; i < readEntries_; ++i) {
        const Entry& e = entries_[i];
        if (e.replacement == 0xFFFFFFFFu)
            continue;
        out.append(text_, pos, e.xmlStart - pos);
        auto [offset, length] = replacements_[e.replacement];
        out.append(replacementArena_, offset, length);
        pos = e.xmlEnd;
    }
    if (rootSelfClosing_) {
        std::size_t slash = text_.rfind('/', rootTagEnd_);
        out.append(text_, pos, slash - pos);
        out += '>';
        out += appended_;
        out += "</" + prefix_ + "sst>";
        out.append(text_, rootTagEnd_, std::string::npos);
    } else {
        out.append(text_, pos, endTagStart_ - pos);
        out += appended_;
        out.append(text_, endTagStart_, std::string::npos);
    }
    return out;
}

} // namespace tavrello::workbook
