#pragma once
// How one workbook of a run went, as the summary reports it.
#include "job/TextSource.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

namespace tavrello::job {

struct FileOutcome {
    QString display;
    bool skipped = false; // passed over: its result exists already
    bool failed = false; // the file could not be done (not saved)
    QString problem; // why, when failed
    // The translation service stopped answering during this file (a transport
    // failure, or busy, quota or key refusals after the retries): what happened.
    // The rest of the file was not sent.
    QString serviceStopped;
    QString savedTo; // empty when nothing was saved
    qint64 textCells = 0;
    qint64 distinctTexts = 0; // within the file
    qint64 newCharacters = 0; // of the texts this file adds to the run (what would be sent)
    qint64 newTexts = 0;
    qint64 skippedTexts = 0; // distinct texts that need no translation, left as they are
    qint64 fromMemory = 0; // texts taken from the translation memory
    int plannedRequests = 0; // what a run would send for this file
    qint64 translated = 0; // places written with a translation (and saved)
    // Places that could not be translated, in the order met. A file with any is a
    // failed file: it is not saved.
    std::vector<PlaceFailure> failedCells;
    QStringList notes; // what the reference updates left as it was, and why
    // Places that keep their text because they cannot hold its translation.
    std::vector<PlaceFailure> kept;
    // The places of each kind of text, in the order of the sources ("text cells" first).
    std::vector<std::pair<QString, qint64>> placesByKind;
    qint64 otherTranslated = 0; // of `translated`, places besides cells
};

} // namespace tavrello::job
