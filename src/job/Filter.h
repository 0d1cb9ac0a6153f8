#pragma once
// The filter stage: decides per distinct text what goes out. Texts that need no
// translation (SkipRules.h) are Kept unless everything is to be sent; a text that is
// one glossary term alone takes the term's target without a request; in the others
// the glossary's terms are replaced by placeholders (Glossary.h).
#include "job/TextSource.h"
#include "job/TranslationTable.h"

namespace tavrello::job {

class Glossary;

struct FilterSettings {
    bool sendAll = false; // --send-all: no text is kept back
    const Glossary* glossary = nullptr; // not owned; none when null
};

// Fills `resolutions` (one per text, all Pending on entry). Returns how many texts
// were Kept.
qsizetype FilterTexts(const TextList& texts, Resolutions& resolutions, TranslationTable& table,
    const FilterSettings& settings);

} // namespace tavrello::job
