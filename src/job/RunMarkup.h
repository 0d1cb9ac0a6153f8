#pragma once
// Formatted runs as the service's HTML mode reads them: each run one
// <span id="N">...</span> with its text escaped and its line breaks as <br>, so
// that the service translates the words and keeps the tags around what became of
// each run. Reading the answer, the tags say which run each piece of text comes
// from; text outside every tag joins its neighbour, a run the answer dropped is
// gone, runs it merged are one, and an answer without tags is one run with the
// first run's formatting.
#ifndef Q_MOC_RUN
#include "platform/workbook/ReaderTexts.h"
#endif

#include <QString>
#include <string>
#include <vector>

namespace tavrello::job {

QString RunsToMarkup(const std::vector<workbook::TextRun>& runs);
std::vector<workbook::TextRun> RunsFromMarkup(const QString& markup, int runCount);

} // namespace tavrello::job
