#include "job/Units.h"

#include "job/CellSource.h"

namespace tavrello::job {

Sources MakeSources(workbook::Workbook& book, const CellScope& scope)
{
    Sources sources;
    sources.push_back(std::make_unique<CellSource>(book, scope));
    return sources;
}

ReferenceUpdates MakeReferenceUpdates() { return {}; }

} // namespace tavrello::job
