#pragma once
// The filter stage: decides per distinct text what goes out. Texts that need no
// translation (SkipRules.h) are Kept unless everything is to be sent; a text that is
// one glossary term alone takes the term's target without a request; in the others
// the glossary's terms are replaced by placeholders (Glossary.h).
#include "job/TextSource.h"
#include "job/TranslationTable.h"

#include <vector>

namespace tavrello::job {

class Glossary;

struct FilterSettings {
    bool sendAll = false; // --send-all: no text is kept back
    const Glossary* glossary = nullptr; // not owned; none when null
    // By text, when judged already (JudgeTexts): whether it needs no translation.
    const std::vector<char>* needsNone = nullptr;
};

// Judges every text of `texts` as the filter does (NeedsNoTranslation) into `needsNone`, one
// entry a text. Reads the list only: a second thread may do it while this one goes on.
void JudgeTexts(const TextList& texts, quint8 direction, std::vector<char>& needsNone);

// Fills `resolutions` (one per text, all Pending on entry). Returns how many texts
// were Kept.
qsizetype FilterTexts(const TextList& texts, Resolutions& resolutions, TranslationTable& table,
    const FilterSettings& settings);

} // namespace tavrello::job
