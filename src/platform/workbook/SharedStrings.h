#pragma once
// The shared-string table of a workbook. Reading keeps each string's text
// (plain text, or the runs of a rich string without their phonetic runs).
// Writing appends new <si> entries and never edits one that cells share; an
// entry that exactly one cell uses (the reference counts come from the sheets)
// may be rewritten in place for that cell, which keeps the table from growing
// when every text is replaced. Saving rewrites the part as it was with those
// entries replaced, the new ones added before its end tag and count/uniqueCount
// made true. Internal to the component.
#include "platform/workbook/GrowArray.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrello::workbook {

class SharedStrings {
public:
    // An empty table for a workbook that has none yet, in the given main namespace.
    explicit SharedStrings(std::string_view mainNamespace);
    // Reads the part text (UTF-8). Throws a Fault naming the part and line.
    SharedStrings(std::string text, std::string partName);

    std::size_t Count() const { return entries_.size(); }
    std::string_view Get(std::size_t index) const
    {
        const Entry& e = entries_[index];
        return (e.inPart ? std::string_view(text_) : pool_.view()).substr(e.offset, e.length);
    }
    bool IsRich(std::size_t index) const { return entries_[index].rich; }

    // The index of a shared string holding `text`: one added earlier with the
    // same text, or a new one.
    std::uint32_t Add(std::string_view text);
    // The same for a string of formatted runs: `siXml` is its whole <si> element,
    // `text` the text of its runs.
    std::uint32_t AddRich(std::string_view text, std::string siXml);
    // The <si> element of an entry as read ("" for one added or rewritten since),
    // or of one added by AddRich.
    std::string_view EntryXml(std::uint32_t index) const;
    // The prefix of the table's elements, with its colon ("" when none).
    const std::string& Prefix() const { return prefix_; }

    // Cell references to the table: +1 when a cell starts to use it, -1 when one stops.
    void AdjustReferences(long delta) { countDelta_ += delta; }

    // The cells that use each entry, as counted by the sheets that were read.
    void Reference(std::uint32_t index, int delta)
    {
        if (index < refs_.size())
            refs_[index] = std::uint32_t(long(refs_[index]) + delta);
    }
    std::uint32_t References(std::uint32_t index) const
    {
        return index < refs_.size() ? refs_[index] : 0;
    }
    // Rewrites an entry of the part as read, for the one cell that uses it; with
    // `siXml`, as that <si> element (formatted runs).
    void ReplaceInPlace(std::uint32_t index, std::string_view text, std::string_view siXml = {});
    bool IsOriginal(std::uint32_t index) const { return index < readEntries_; }
    // The entries of the part as read: the first entries, those past them are new.
    std::size_t OriginalCount() const { return readEntries_; }
    bool IsReplaced(std::uint32_t index) const { return entries_[index].replaced; }
    // Every cell that uses the table was counted: count="..." is their number,
    // whatever the part said before.
    void SetReferencesComplete(bool complete) { referencesComplete_ = complete; }

    // Lets go of the look-up of the new entries by their text until it is next needed
    // (it is then made again): a save has no use for it.
    void ForgetLookup();

    bool Dirty() const { return dirty_; }
    std::string Serialize() const;
    // Writes the part as Serialize does, into a text that then stands in place of the
    // one read: the entries are found there, each as what it was before (new, rewritten
    // or as read), and the text of each written from the pool is read from there when
    // it stands there as it reads, so that the pool keeps only the others. The text it
    // replaces is let go of as the new one is written, so the two are never held whole
    // at once. The new text, held here.
    std::string_view WriteOver();

private:
    struct Entry {
        // Where the text is: in the part as read when it stands there as it reads (no
        // escapes to decode), else in the pool.
        std::uint32_t offset = 0;
        std::uint32_t length : 29 = 0;
        std::uint32_t rich : 1 = 0;
        std::uint32_t replaced : 1 = 0; // written anew on save
        std::uint32_t inPart : 1 = 0;
        // The <si> in the part as read; for a new entry (past those), xmlStart holds the
        // low bits of the hash it is looked up by (see added_).
        std::uint32_t xmlStart = 0, xmlEnd = 0;
    };
    // The longest text an entry holds (half a gigabyte; a cell holds 32,767 characters).
    static constexpr std::size_t kMaxLength = (std::size_t(1) << 29) - 1;
    // The new entry found by `matches` among those with the hash `hash`, or the free
    // slot where one with that hash goes (it then holds 0).
    template <typename Matches> std::uint32_t& Slot(std::size_t hash, const Matches& matches);
    // Makes the look-up of the new entries again after ForgetLookup.
    void MakeLookup();
    void Remember(std::uint32_t& slot, std::uint32_t index, std::size_t hash);
    // Adds a new entry for `text` (not yet found by its text); its index.
    std::uint32_t Append(std::string_view text, bool rich);
    // Each appends an entry's <si> element to `out`; where its text stands there as it
    // reads (nothing in it escaped), or npos.
    std::size_t AppendSi(std::string_view text, std::string& out) const;
    std::size_t AppendEntry(std::size_t index, std::string& out) const;
    // Keeps in the pool only the texts of entries not read from the text (after
    // WriteOver), in a block of their size.
    void CompactPool();
    void Parse(const std::string& partName);
    // Lets go of the text as read where only entries rewritten in place stood (done as
    // entries are rewritten).
    void ReleaseReplaced();
    std::size_t replacedSinceRelease_ = 0;
    // The count and uniqueCount values of the root as they are to be written, in the
    // order of the text.
    struct RootValue {
        std::size_t at, length;
        std::string value;
        bool unique;
    };
    std::vector<RootValue> RootValues() const;

    std::string text_;
    // The texts that differ from what the part holds, and the new ones. It and the
    // entries grow in place as a rewrite adds texts (see GrowArray).
    GrowBytes pool_;
    GrowArray<Entry> entries_;
    // The new entries found by their text (or, for formatted runs, their XML): an
    // open-addressed table of index + 1 (0 marks a free slot), each entry's hash beside
    // it in its record. Those in it are always the first new entries, addedCount_ of them.
    std::vector<std::uint32_t> added_;
    std::size_t addedCount_ = 0;
    bool lookupForgotten_ = false;
    // The <si> elements of formatted runs, of the entries added or rewritten with them;
    // every other new or rewritten entry is written from its text on save.
    std::unordered_map<std::uint32_t, std::string> richXml_;
    GrowArray<std::uint32_t> refs_;
    std::size_t readEntries_ = 0; // the entries of the part as read
    std::string prefix_; // the prefix of the root's namespace, with its colon
    std::size_t rootTagEnd_ = 0; // just after the root start tag
    bool rootSelfClosing_ = false;
    std::size_t endTagStart_ = 0; // where </sst> starts, or the new entries last written
    std::size_t appendedEnd_ = 0; // where those end (WriteOver): at endTagStart_ when none
    std::size_t countValue_ = std::string::npos, countLength_ = 0;
    std::size_t uniqueValue_ = std::string::npos, uniqueLength_ = 0;
    long originalCount_ = -1;
    long countDelta_ = 0;
    bool referencesComplete_ = false;
    bool dirty_ = false;
};

} // namespace tavrello::workbook
