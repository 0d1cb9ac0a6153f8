#include "job/Units.h"

#include "job/CellSource.h"
#include "job/FollowTranslatedCells.h"

namespace tavrello::job {

Sources MakeSources(workbook::Workbook& book, const CellScope& scope)
{
    Sources sources;
    sources.push_back(std::make_unique<CellSource>(book, scope));
    return sources;
}

ReferenceUpdates MakeReferenceUpdates()
{
    ReferenceUpdates updates;
    updates.push_back(std::make_unique<FollowTranslatedCells>());
    return updates;
}

} // namespace tavrello::job
