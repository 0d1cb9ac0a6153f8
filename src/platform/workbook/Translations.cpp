#include "platform/workbook/Translations.h"

#include "platform/workbook/XmlText.h"

namespace tavrello::workbook {

void TranslationTable::Add(std::string_view source, std::string_view translation)
{
    if (source == translation)
        return;
    added_.push_back(
        { addedBytes_.size(), std::uint32_t(source.size()), std::uint32_t(translation.size()) });
    addedBytes_.append(source);
    addedBytes_.append(translation);
}

void TranslationTable::AddBorrowed(std::string_view source, std::string_view translation)
{
    if (source != translation)
        borrowed_.emplace_back(source, translation);
}

void TranslationTable::Index() const
{
    if (added_.empty() && borrowed_.empty())
        return;
    exact_.reserve(exact_.size() + added_.size() + borrowed_.size());
    folded_.reserve(folded_.size() + added_.size() + borrowed_.size());
    const std::string_view bytes = addedBytes_;
    for (const Added& added : added_)
        Record(bytes.substr(added.offset, added.sourceLength),
            bytes.substr(added.offset + added.sourceLength, added.translationLength));
    added_.clear();
    added_.shrink_to_fit();
    addedBytes_.clear();
    addedBytes_.shrink_to_fit();
    for (const auto& [source, translation] : borrowed_)
        Record(source, translation);
    borrowed_.clear();
    borrowed_.shrink_to_fit();
}

void TranslationTable::Record(std::string_view source, std::string_view translation) const
{
    std::string key(source);
    if (ambiguous_.count(key))
        return;
    auto [it, added] = exact_.emplace(key, std::string(translation));
    if (!added) {
        if (it->second == translation)
            return;
        exact_.erase(it);
        ambiguous_.insert(key);
    }
    std::string folded = xml::FoldCase(source);
    auto [f, fresh] = folded_.emplace(folded, std::string(translation));
    if (!fresh && f->second && *f->second != translation)
        f->second.reset();
}

std::optional<std::string> TranslationTable::Find(std::string_view text, bool ignoreCase) const
{
    Index();
    std::string key(text);
    if (auto it = exact_.find(key); it != exact_.end())
        return it->second;
    if (ambiguous_.count(key) || !ignoreCase)
        return std::nullopt;
    auto f = folded_.find(xml::FoldCase(text));
    if (f == folded_.end() || !f->second)
        return std::nullopt;
    return *f->second;
}

bool TranslationTable::IsAmbiguous(std::string_view text, bool ignoreCase) const
{
    Index();
    std::string key(text);
    if (ambiguous_.count(key))
        return true;
    if (!ignoreCase || exact_.count(key))
        return false;
    auto f = folded_.find(xml::FoldCase(text));
    return f != folded_.end() && !f->second;
}

} // namespace tavrello::workbook
