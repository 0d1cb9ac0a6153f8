#include "job/Filter.h"

#include "job/Glossary.h"
#include "job/SkipRules.h"

namespace tavrello::job {

void JudgeTexts(const TextList& texts, quint8 direction, std::vector<char>& needsNone)
{
    needsNone.resize(std::size_t(texts.Size()));
    for (qsizetype i = 0; i < texts.Size(); ++i)
        needsNone[std::size_t(i)] = NeedsNoTranslation(texts.Utf8(i), direction) ? 1 : 0;
}

qsizetype FilterTexts(const TextList& texts, Resolutions& resolutions, TranslationTable& table,
    const FilterSettings& settings)
{
    qsizetype kept = 0;
    for (qsizetype i = 0; i < texts.Size(); ++i) {
        Resolution& r = resolutions[std::size_t(i)];
        if (!settings.sendAll
            && (settings.needsNone ? (*settings.needsNone)[std::size_t(i)] != 0
                                   : NeedsNoTranslation(texts.Utf8(i), table.Direction()))) {
            r.state = Resolution::State::Kept;
            ++kept;
            continue;
        }
        if (!settings.glossary || settings.glossary->IsEmpty() || table.Contains(texts.IdOf(i)))
            continue;
        const QString text = texts.Text(i);
        if (const std::optional<QString> term = settings.glossary->WholeTerm(text)) {
            table.Insert(texts.IdOf(i), term->toStdString(), Origin::Glossary);
            continue;
        }
        Glossary::Protected p = settings.glossary->Protect(text);
        if (!p.targets.isEmpty()) {
            r.More().outgoing = std::move(p.text);
            r.More().targets = std::move(p.targets);
        }
    }
    return kept;
}

} // namespace tavrello::job
