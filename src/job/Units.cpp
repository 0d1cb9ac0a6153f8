#include "job/Units.h"

#include "job/CellSource.h"
#include "job/FollowTranslatedCells.h"
#include "job/ReaderTextSource.h"

namespace tavrello::job {

Sources MakeSources(workbook::Workbook& book, const CellScope& scope, bool cellsOnly)
{
    Sources sources;
    sources.push_back(std::make_unique<CellSource>(book, scope));
    if (cellsOnly)
        return sources;
    for (const workbook::TextKind kind : workbook::kAllTextKinds)
        sources.push_back(std::make_unique<ReaderTextSource>(book, kind, scope));
    return sources;
}

ReferenceUpdates MakeReferenceUpdates()
{
    ReferenceUpdates updates;
    updates.push_back(std::make_unique<FollowTranslatedCells>());
    return updates;
}

} // namespace tavrello::job
