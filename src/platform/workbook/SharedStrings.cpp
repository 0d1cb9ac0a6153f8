#include "platform/workbook/SharedStrings.h"

#include "platform/workbook/Fault.h"
#include "platform/workbook/XmlScanner.h"
#include "platform/workbook/XmlText.h"

#include <algorithm>
#include <charconv>
#include <functional>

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
    std::string raw, decoded;
    std::optional<std::string_view> verbatim;
    // Items written the plain way are read whole at once.
    const bool plainItems = xml::ReadPlainCells() && xml::IsMainNs(s.DefaultNamespace());
    std::string_view plainText;
    // The entry of the item from `siStart` to `siEnd`, whose text is `verbatim` or `raw`.
    const auto add = [&](std::size_t siStart, std::size_t siEnd, bool rich) {
        Entry entry;
        if (verbatim && verbatim->size() > kMaxLength)
            ThrowFault("the part " + partName + " holds a string too long for any cell");
        if (verbatim && verbatim->find("_x") == std::string_view::npos) {
            // The text as it stands in the part: read from there, not copied.
            entry.offset = verbatim->empty() ? 0 : std::uint32_t(verbatim->data() - text_.data());
            entry.length = std::uint32_t(verbatim->size());
            entry.inPart = true;
        } else {
            const std::size_t offset = pool_.size();
            decoded.clear();
            xml::DecodeOoxml(verbatim ? *verbatim : std::string_view(raw), decoded);
            pool_.append(decoded);
            if (pool_.size() > 0xFFFFFFFFu)
                ThrowFault("the part " + partName + " is too large");
            if (pool_.size() - offset > kMaxLength)
                ThrowFault("the part " + partName + " holds a string too long for any cell");
            entry.offset = std::uint32_t(offset);
            entry.length = std::uint32_t(pool_.size() - offset);
        }
        entry.rich = rich;
        entry.xmlStart = std::uint32_t(siStart);
        entry.xmlEnd = std::uint32_t(siEnd);
        entries_.push_back(entry);
    };
    while (true) {
        if (plainItems && s.ReadPlainStringItem(plainText)) {
            verbatim = plainText;
            add(s.TokenStart(), s.TokenEnd(), false);
            continue;
        }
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
        const bool rich = xml::ReadStringItem(s, raw, &verbatim);
        add(siStart, s.TokenEnd(), rich);
    }
    readEntries_ = entries_.size();
    refs_.assign(entries_.size(), 0);
    if (rootSelfClosing_)
        endTagStart_ = rootTagEnd_;
    appendedEnd_ = endTagStart_;
}

void SharedStrings::ForgetLookup()
{
    if (addedCount_ == 0)
        return;
    std::vector<std::uint32_t>().swap(added_);
    addedCount_ = 0;
    lookupForgotten_ = true;
}

void SharedStrings::MakeLookup()
{
    // Each new entry by what it was looked up by when it was added: the XML of its runs,
    // or its text.
    lookupForgotten_ = false;
    struct NoMatch {
        bool operator()(std::uint32_t) const { return false; }
    };
    for (std::size_t i = readEntries_; i < entries_.size(); ++i) {
        auto rich = richXml_.find(std::uint32_t(i));
        const std::size_t hash = std::hash<std::string_view> {}(
            rich != richXml_.end() ? std::string_view(rich->second) : Get(i));
        Remember(Slot(hash, NoMatch {}), std::uint32_t(i), hash);
    }
}

template <typename Matches>
std::uint32_t& SharedStrings::Slot(std::size_t hash, const Matches& matches)
{
    if (lookupForgotten_)
        MakeLookup();
    if ((addedCount_ + 1) * 2 > added_.size()) {
        // Grow to keep the table at most half full. The entries in it are the first new
        // ones, each with its hash beside it.
        std::vector<std::uint32_t>(std::max<std::size_t>(added_.size() * 2, 1024)).swap(added_);
        const std::size_t mask = added_.size() - 1;
        for (std::size_t i = readEntries_; i < readEntries_ + addedCount_; ++i) {
            std::size_t at = entries_[i].xmlStart & mask; // the table never reaches 2^32 slots
            while (added_[at] != 0)
                at = (at + 1) & mask;
            added_[at] = std::uint32_t(i + 1);
        }
    }
    const std::size_t mask = added_.size() - 1;
    std::size_t at = hash & mask;
    for (; added_[at] != 0; at = (at + 1) & mask)
        if (entries_[added_[at] - 1].xmlStart == std::uint32_t(hash) && matches(added_[at] - 1))
            break;
    return added_[at];
}

void SharedStrings::Remember(std::uint32_t& slot, std::uint32_t index, std::size_t hash)
{
    slot = index + 1;
    entries_[index].xmlStart = std::uint32_t(hash);
    ++addedCount_;
}

std::uint32_t SharedStrings::Append(std::string_view text, bool rich)
{
    if (text.size() > kMaxLength || entries_.size() >= 0xFFFFFFFFu
        || pool_.size() + text.size() > 0xFFFFFFFFu)
        throw Fault("the shared-string table is full");
    const std::size_t offset = pool_.size();
    pool_.append(text);
    const auto index = std::uint32_t(entries_.size());
    Entry entry;
    entry.offset = std::uint32_t(offset);
    entry.length = std::uint32_t(text.size());
    entry.rich = rich;
    entries_.push_back(entry);
    refs_.push_back(0);
    dirty_ = true;
    return index;
}

std::uint32_t SharedStrings::Add(std::string_view text)
{
    const std::size_t hash = std::hash<std::string_view> {}(text);
    auto& slot = Slot(hash, [&](std::uint32_t i) { return Get(i) == text; });
    if (slot != 0)
        return slot - 1;
    const std::uint32_t index = Append(text, false);
    Remember(slot, index, hash);
    return index;
}

std::uint32_t SharedStrings::AddRich(std::string_view text, std::string siXml)
{
    const std::size_t hash = std::hash<std::string_view> {}(siXml);
    auto& slot = Slot(hash, [&](std::uint32_t i) { return EntryXml(i) == siXml; });
    if (slot != 0)
        return slot - 1;
    const std::uint32_t index = Append(text, true);
    richXml_[index] = std::move(siXml);
    Remember(slot, index, hash);
    return index;
}

std::string_view SharedStrings::EntryXml(std::uint32_t index) const
{
    if (index < readEntries_) {
        const Entry& e = entries_[index];
        if (e.replaced)
            return {};
        return std::string_view(text_).substr(e.xmlStart, e.xmlEnd - e.xmlStart);
    }
    auto it = richXml_.find(index);
    return it == richXml_.end() ? std::string_view {} : std::string_view(it->second);
}

std::size_t SharedStrings::AppendSi(std::string_view text, std::string& out) const
{
    out += '<';
    out += prefix_;
    out += "si><";
    out += prefix_;
    out += xml::NeedsSpacePreserve(text) ? "t xml:space=\"preserve\">" : "t>";
    const std::size_t at = out.size();
    xml::EncodeOoxmlText(text, out);
    const bool verbatim
        = out.size() - at == text.size() && std::string_view(out).substr(at, text.size()) == text;
    out += "</";
    out += prefix_;
    out += "t></";
    out += prefix_;
    out += "si>";
    return verbatim ? at : std::string::npos;
}

void SharedStrings::ReplaceInPlace(
    std::uint32_t index, std::string_view text, std::string_view siXml)
{
    std::string xmlCopy(siXml); // it may be the XML of another entry
    Entry& entry = entries_[index];
    if (text.size() > kMaxLength || pool_.size() + text.size() > 0xFFFFFFFFu)
        throw Fault("the shared-string table is full");
    const std::size_t offset = pool_.size();
    pool_.append(text);
    entry.offset = std::uint32_t(offset);
    entry.length = std::uint32_t(text.size());
    entry.inPart = false;
    entry.rich = !xmlCopy.empty();
    const bool newlyReplaced = !entry.replaced;
    entry.replaced = true;
    if (xmlCopy.empty())
        richXml_.erase(index);
    else
        richXml_[index] = std::move(xmlCopy);
    dirty_ = true;
    // Every eighth of the entries as read, or 16,384 entries, rewritten.
    if (newlyReplaced && ++replacedSinceRelease_ >= std::max<std::size_t>(readEntries_ / 8, 16384))
        ReleaseReplaced();
}

void SharedStrings::ReleaseReplaced()
{
    replacedSinceRelease_ = 0;
    if (text_.size() < (std::size_t(4) << 20))
        return;
    // Runs of entries rewritten in place that follow one another with nothing between
    // them: the text as read is never read there again (Get, EntryXml and the writers
    // skip it), so the whole pages inside each run are let go of. An entry rewritten
    // before the last save whose text is read from the text as saved ends a run.
    std::size_t runStart = 0, runEnd = 0;
    const auto endRun = [&] {
        if (runEnd > runStart)
            ReleasePages(text_.data() + runStart, text_.data() + runEnd);
        runStart = runEnd = 0;
    };
    for (std::size_t i = 0; i < readEntries_; ++i) {
        const Entry& e = entries_[i];
        if (!e.replaced || e.inPart) {
            endRun();
            continue;
        }
        if (runEnd == 0 || e.xmlStart != runEnd) {
            endRun();
            runStart = e.xmlStart;
        }
        runEnd = e.xmlEnd;
    }
    endRun();
}

std::size_t SharedStrings::AppendEntry(std::size_t index, std::string& out) const
{
    // New entries and rewritten ones are written from their texts (or the XML of their
    // formatted runs).
    auto rich = richXml_.find(std::uint32_t(index));
    if (rich == richXml_.end())
        return AppendSi(Get(index), out);
    out += rich->second;
    return std::string::npos;
}

std::vector<SharedStrings::RootValue> SharedStrings::RootValues() const
{
    std::vector<RootValue> values;
    if (countValue_ != std::string::npos) {
        RootValue count { countValue_, countLength_, text_.substr(countValue_, countLength_),
            false };
        if (originalCount_ >= 0 || referencesComplete_) {
            long n = std::max(0L, originalCount_ + countDelta_);
            if (referencesComplete_) {
                n = 0;
                for (std::uint32_t r : refs_)
                    n += long(r);
            }
            count.value = std::to_string(n);
        }
        values.push_back(std::move(count));
    }
    if (uniqueValue_ != std::string::npos)
        values.push_back({ uniqueValue_, uniqueLength_, std::to_string(entries_.size()), true });
    if (values.size() == 2 && values[1].at < values[0].at)
        std::swap(values[0], values[1]);
    return values;
}

std::string SharedStrings::Serialize() const
{
    std::size_t extra = 64;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (i >= readEntries_ || entries_[i].replaced)
            extra += entries_[i].length + 24 + 4 * prefix_.size();
    for (const auto& [index, xml] : richXml_)
        extra += xml.size();
    std::string out;
    out.reserve(text_.size() + extra);
    const auto appendNew = [&] {
        for (std::size_t i = readEntries_; i < entries_.size(); ++i)
            AppendEntry(i, out);
    };
    // The root start tag, with its counts brought up to date.
    std::size_t pos = 0;
    for (const RootValue& r : RootValues()) {
        out.append(text_, pos, r.at - pos);
        out += r.value;
        pos = r.at + r.length;
    }
    // Entries rewritten in place, in the order of the part.
    for (std::size_t i = 0; i < readEntries_; ++i) {
        const Entry& e = entries_[i];
        if (!e.replaced)
            continue;
        out.append(text_, pos, e.xmlStart - pos);
        AppendEntry(i, out);
        pos = e.xmlEnd;
    }
    if (rootSelfClosing_) {
        std::size_t slash = text_.rfind('/', rootTagEnd_);
        out.append(text_, pos, slash - pos);
        out += '>';
        appendNew();
        out += "</" + prefix_ + "sst>";
        out.append(text_, rootTagEnd_, std::string::npos);
    } else {
        out.append(text_, pos, endTagStart_ - pos);
        appendNew();
        out.append(text_, appendedEnd_, std::string::npos);
    }
    return out;
}

std::string_view SharedStrings::WriteOver()
{
    // The new text is made in a block as large as it could ever be (left untouched past
    // what it takes), and everything else it needs is made first: once the old text
    // starts to go, nothing can fail.
    std::size_t bound = text_.size() + 64 + 2 * 24 + 4 * prefix_.size();
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (i >= readEntries_ || entries_[i].replaced)
            // Escaping makes at most seven bytes of one ("_x001F_").
            bound += 7 * std::size_t(entries_[i].length) + 48 + 4 * prefix_.size();
    for (const auto& [index, xml] : richXml_)
        bound += xml.size();
    if (bound > 0xFFFFFFFFu)
        throw Fault("the shared-string table is full");
    std::string out;
    out.reserve(bound);
    std::vector<RootValue> rootValues = RootValues();
    const std::string endTag = "</" + prefix_ + "sst>";
    const std::size_t slash = rootSelfClosing_ ? text_.rfind('/', rootTagEnd_) : 0;

    // The old text is copied forwards; what lies behind the copy is let go of a
    // megabyte at a time. A position in the old text past the last change is shifted as
    // far as the copy has moved.
    constexpr std::size_t kReleaseStep = std::size_t(1) << 20;
    const bool release = text_.size() >= 4 * kReleaseStep;
    std::size_t pos = 0, released = 0;
    const auto copyTo = [&](std::size_t end) {
        out.append(text_, pos, end - pos);
        pos = end;
        if (release && pos - released >= kReleaseStep) {
            ReleasePages(text_.data() + released, text_.data() + pos);
            released = pos;
        }
    };
    const auto moved = [&](std::size_t at) { return std::uint32_t(at - pos + out.size()); };

    // The entries are written in the order of their indices. The pool is let go of a
    // megabyte at a time too, once every text in it that is still read has been written
    // where it reads from then on: by each megabyte, the last entry written that reads
    // from it (kKept: one that will still read from it, or it is gone).
    constexpr std::size_t kKept = ~std::size_t(0);
    std::vector<std::size_t> lastRead;
    const auto poolChunks = [](const Entry& e) {
        return std::make_pair(e.offset / kReleaseStep, (e.offset + e.length - 1) / kReleaseStep);
    };
    if (pool_.size() >= 2 * kReleaseStep) {
        lastRead.assign((pool_.size() + kReleaseStep - 1) / kReleaseStep, 0);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const Entry& e = entries_[i];
            if (e.inPart || e.length == 0)
                continue;
            const bool written = (i >= readEntries_ || e.replaced)
                && richXml_.find(std::uint32_t(i)) == richXml_.end();
            const auto [first, last] = poolChunks(e);
            for (std::size_t c = first; c <= last; ++c)
                lastRead[c] = std::max(lastRead[c], written ? i : kKept);
        }
    }
    std::size_t sinceRelease = 0;
    // An entry written from its text is read from the new text from then on when it
    // stands there as it reads, so that the pool need not keep it.
    const auto append = [&](std::size_t i) {
        const std::size_t at = AppendEntry(i, out);
        Entry& e = entries_[i];
        if (at != std::string::npos) {
            e.offset = std::uint32_t(at);
            e.inPart = true;
        } else if (!lastRead.empty() && !e.inPart && e.length > 0) {
            const auto [first, last] = poolChunks(e);
            for (std::size_t c = first; c <= last; ++c)
                lastRead[c] = kKept;
        }
        if (lastRead.empty() || ++sinceRelease < 4096)
            return;
        sinceRelease = 0;
        for (std::size_t c = 0; c < lastRead.size(); ++c) {
            if (lastRead[c] > i)
                continue;
            ReleasePages(pool_.data() + c * kReleaseStep,
                pool_.data() + std::min((c + 1) * kReleaseStep, pool_.size()));
            lastRead[c] = kKept;
        }
    };
    const auto appendNew = [&] {
        for (std::size_t i = readEntries_; i < entries_.size(); ++i)
            append(i);
    };

    for (RootValue& r : rootValues) {
        copyTo(r.at);
        (r.unique ? uniqueValue_ : countValue_) = out.size();
        (r.unique ? uniqueLength_ : countLength_) = r.value.size();
        out += r.value;
        pos = r.at + r.length;
    }
    const std::size_t oldRootTagEnd = rootTagEnd_;
    if (!rootSelfClosing_)
        rootTagEnd_ = moved(rootTagEnd_);
    for (std::size_t i = 0; i < readEntries_; ++i) {
        Entry& e = entries_[i];
        if (!e.replaced) {
            if (e.inPart && e.length > 0)
                e.offset = moved(e.offset);
            e.xmlStart = moved(e.xmlStart);
            e.xmlEnd = moved(e.xmlEnd);
            continue;
        }
        const std::size_t end = e.xmlEnd;
        copyTo(e.xmlStart);
        e.xmlStart = std::uint32_t(out.size());
        append(i);
        e.xmlEnd = std::uint32_t(out.size());
        pos = end;
    }
    if (rootSelfClosing_) {
        copyTo(slash);
        out += '>';
        rootTagEnd_ = out.size();
        endTagStart_ = out.size();
        appendNew();
        appendedEnd_ = out.size();
        out += endTag;
        pos = oldRootTagEnd;
    } else {
        copyTo(endTagStart_);
        const std::size_t newStart = out.size();
        appendNew();
        const std::size_t newEnd = out.size();
        pos = appendedEnd_;
        endTagStart_ = newStart;
        appendedEnd_ = newEnd;
    }
    copyTo(text_.size());
    rootSelfClosing_ = false;
    text_.swap(out);
    std::string().swap(out);
    CompactPool();
    return text_;
}

void SharedStrings::CompactPool()
{
    std::size_t kept = 0;
    for (const Entry& e : entries_)
        if (!e.inPart)
            kept += e.length;
    if (kept == pool_.size())
        return;
    GrowBytes pool;
    try {
        pool.reserve(kept);
    } catch (const std::bad_alloc&) {
        return; // the pool stays as it is, whole
    }
    for (Entry& e : entries_) {
        if (e.inPart)
            continue;
        const std::size_t offset = pool.size();
        pool.append(pool_.view().substr(e.offset, e.length)); // within what was reserved
        e.offset = std::uint32_t(offset);
    }
    pool_ = std::move(pool);
}

} // namespace tavrello::workbook
