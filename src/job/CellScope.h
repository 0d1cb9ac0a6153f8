#pragma once
// Which cells of a workbook a run translates.
#ifndef Q_MOC_RUN
#include "platform/workbook/CellAddress.h"
#endif

#include <QString>

namespace tavrello::job {

struct CellScope {
    enum class Kind { Workbook, ActiveSheet, Range };

    Kind kind = Kind::Workbook;
    QString rangeText; // a Range as the user wrote it, for messages
    workbook::RangeAddress range; // and parsed; without a sheet name: the active sheet
    bool skipHidden = false; // hidden sheets are left as they are
    bool richApart = false; // cells with formatted runs are another source's
    bool countOnly = false; // the texts are counted, never written back (a dry run)
};

} // namespace tavrello::job
