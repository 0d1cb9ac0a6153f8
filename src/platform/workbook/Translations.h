#pragma once
// The translations of one run (source text -> translation) and what bringing a
// workbook in line with them did: the formula literals, pivot caches and cached
// values that must follow the translated cells for the workbook to keep computing
// the same. Used through Workbook::FollowTranslations.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavrello::workbook {

class TranslationTable {
public:
    // Records that `source` was translated as `translation`. A text translated
    // the same is not recorded; a text translated two ways in one run is
    // ambiguous and nothing follows it.
    void Add(std::string_view source, std::string_view translation);
    // The same without a copy of the texts: `source` and `translation` must stay valid
    // for as long as this table (or a copy of it) lives.
    void AddBorrowed(std::string_view source, std::string_view translation);
    // Room for `entries` more AddBorrowed.
    void ReserveBorrowed(std::size_t entries) { borrowed_.reserve(borrowed_.size() + entries); }

    // The translation of `text`: its own, or with `ignoreCase` that of the one
    // text recorded that differs from it in letter case only (the spreadsheet's
    // comparisons, lookups and criteria ignore letter case). nullopt when there
    // is none or it is ambiguous.
    std::optional<std::string> Find(std::string_view text, bool ignoreCase) const;
    // True when `text` (or, with `ignoreCase`, a text differing in case only) was
    // translated in more than one way.
    bool IsAmbiguous(std::string_view text, bool ignoreCase) const;

    // (A text translated the same is never recorded, so anything added counts.)
    bool Empty() const
    {
        return added_.empty() && borrowed_.empty() && exact_.empty() && ambiguous_.empty();
    }
    std::size_t Size() const
    {
        Index();
        return exact_.size();
    }
    // Every unambiguous entry, source to translation.
    const std::unordered_map<std::string, std::string>& Entries() const
    {
        Index();
        return exact_;
    }

private:
    // What was added is indexed at the first look-up: a workbook with nothing that
    // refers to its texts never pays for the index.
    void Index() const;
    void Record(std::string_view source, std::string_view translation) const;

    // What was added and not yet indexed: the texts one after another in one buffer.
    struct Added {
        std::size_t offset; // of the source in addedBytes_, the translation right after
        std::uint32_t sourceLength;
        std::uint32_t translationLength;
    };
    mutable std::vector<Added> added_;
    mutable std::string addedBytes_;
    mutable std::vector<std::pair<std::string_view, std::string_view>> borrowed_;
    mutable std::unordered_map<std::string, std::string> exact_;
    mutable std::unordered_set<std::string> ambiguous_;
    // Case-folded source -> translation; an empty optional marks sources that differ
    // in case only and were translated differently.
    mutable std::unordered_map<std::string, std::optional<std::string>> folded_;
};

// What Workbook::FollowTranslations changed and what it left, by kind.
struct TranslationFollowUp {
    int literals = 0; // string literals in formulas replaced by their translation
    int codeLiterals
        = 0; // equal to a translated text, kept: the argument is code (TEXT formats...)
    int ambiguousLiterals = 0; // kept: the text was translated in more than one way
    int keptPatterns = 0; // wildcard patterns kept: no translation matches the same texts
    int formulas = 0; // formulas changed (cells, names, validation, conditional formats)
    int cachedResults = 0; // cached text results of formulas updated
    int chartPoints = 0; // chart string cache points updated
    int pivotFields = 0; // pivot cache field names translated
    int pivotItems = 0; // pivot cache items (shared and in records) translated
    int pivotCaptions = 0; // pivot tables' own captions and item names translated
    // What was left as it was and why, one sentence each, for the user.
    std::vector<std::string> refused;

    bool Changed() const
    {
        return formulas || cachedResults || chartPoints || pivotFields || pivotItems
            || pivotCaptions;
    }
};

} // namespace tavrello::workbook
