#pragma once
// The sources and reference updates of a workbook, in the order they run. A new kind
// of text is a new TextSource plus one line in Units.cpp.
#include "job/Apply.h"
#include "job/CellScope.h"

namespace tavrello::job {

// With `cellsOnly`, the cells alone (the other texts a reader sees are left).
Sources MakeSources(workbook::Workbook& book, const CellScope& scope, bool cellsOnly = false);
ReferenceUpdates MakeReferenceUpdates();

} // namespace tavrello::job
