#pragma once
// The reference update that keeps a translated workbook computing the same: formula
// literals, pivot caches, chart caches and cached text results follow the texts
// translated in this workbook (see Workbook::FollowTranslations). What it leaves as
// it was, and why, goes to the report's notes.
#include "job/Apply.h"

namespace tavrello::job {

class FollowTranslatedCells : public ReferenceUpdate {
public:
    void Update(workbook::Workbook& book, const TranslationTable& table, const TextList& texts,
        const Resolutions& resolutions, ApplyReport& report) override;
};

} // namespace tavrello::job
