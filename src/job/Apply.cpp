#include "job/Apply.h"

namespace tavrello::job {

void ApplyAll(workbook::Workbook& book, const TranslationTable& table, const Sources& sources,
    const ReferenceUpdates& updates, const TextList& texts, const Resolutions& resolutions,
    ApplyReport& report)
{
    for (const auto& update : updates)
        update->Prepare(texts, resolutions);
    for (const auto& source : sources)
        source->Apply(texts, resolutions, report);
    for (const auto& update : updates)
        update->Update(book, table, texts, resolutions, report);
}

} // namespace tavrello::job
