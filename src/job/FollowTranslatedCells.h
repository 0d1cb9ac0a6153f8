#pragma once
// The reference update that keeps a translated workbook computing the same: formula
// literals, pivot caches, chart caches and cached text results follow the texts
// translated in this workbook (see Workbook::FollowTranslations). What it leaves as
// it was, and why, goes to the report's notes.
#include "job/Apply.h"

#ifndef Q_MOC_RUN
#include "platform/workbook/Translations.h"
#endif

#include <future>

namespace tavrello::job {

class FollowTranslatedCells : public ReferenceUpdate {
public:
    ~FollowTranslatedCells() override;
    // Lists the translations cells in scope got, on a thread of its own.
    void Prepare(const TextList& texts, const Resolutions& resolutions) override;
    void Update(workbook::Workbook& book, const TranslationTable& table, const TextList& texts,
        const Resolutions& resolutions, ApplyReport& report) override;

private:
    static workbook::TranslationTable Translations(
        const TextList& texts, const Resolutions& resolutions);
    // Fewer texts are listed at once here.
    static constexpr std::size_t kPrepareApartFrom = 20000;
    std::future<workbook::TranslationTable> m_prepared;
};

} // namespace tavrello::job
