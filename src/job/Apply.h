#pragma once
// The apply stage: every source writes its texts back, then the reference updates
// run: what refers to a translated text elsewhere in the workbook (formula literals,
// pivot caches, chart caches, references to a renamed sheet) is brought in line
// from the run's one table of translations.
#include "job/TextSource.h"
#include "job/TranslationTable.h"

#include <memory>
#include <vector>

namespace tavrello::workbook {
class Workbook;
}

namespace tavrello::job {

class ReferenceUpdate {
public:
    virtual ~ReferenceUpdate() = default;
    // Runs once per workbook before the sources write back, with what Update gets
    // then: work that needs the translations but not the workbook may start here (on
    // a second thread in the batch program), while the sources write.
    virtual void Prepare(const TextList& texts, const Resolutions& resolutions)
    {
        (void)texts;
        (void)resolutions;
    }
    // Runs once per workbook, after every source has written back. `texts` and
    // `resolutions` are this workbook's, `table` the run's. Reports what it changes
    // and what it could not change through `report` like a source does.
    virtual void Update(workbook::Workbook& book, const TranslationTable& table,
        const TextList& texts, const Resolutions& resolutions, ApplyReport& report)
        = 0;
};

using Sources = std::vector<std::unique_ptr<TextSource>>;
using ReferenceUpdates = std::vector<std::unique_ptr<ReferenceUpdate>>;

void ApplyAll(workbook::Workbook& book, const TranslationTable& table, const Sources& sources,
    const ReferenceUpdates& updates, const TextList& texts, const Resolutions& resolutions,
    ApplyReport& report);

} // namespace tavrello::job
