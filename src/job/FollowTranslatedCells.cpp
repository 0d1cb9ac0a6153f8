#include "job/FollowTranslatedCells.h"

#include "platform/Failure.h"
#include "platform/workbook/Workbook.h"

namespace tavrello::job {

FollowTranslatedCells::~FollowTranslatedCells()
{
    if (m_prepared.valid())
        m_prepared.wait();
}

workbook::TranslationTable FollowTranslatedCells::Translations(
    const TextList& texts, const Resolutions& resolutions)
{
    // Only what cells in scope held: other texts (sheet names, comments) that read
    // like a literal leave it alone, and formatted runs are markup no formula holds.
    const auto follows = [&](std::size_t i) {
        return resolutions[i].state == Resolution::State::Translated && texts.InCell(qsizetype(i));
    };
    // Counted first, so that the table takes them without growing. The texts are the
    // list's and the run's table's, which outlive the table (it lives until Update ends).
    std::size_t entries = 0;
    for (std::size_t i = 0; i < resolutions.size(); ++i)
        entries += follows(i) ? 1 : 0;
    workbook::TranslationTable translations;
    translations.ReserveBorrowed(entries);
    for (std::size_t i = 0; i < resolutions.size(); ++i) {
        if (follows(i))
            translations.AddBorrowed(texts.Utf8(qsizetype(i)), resolutions[i].translation);
    }
    return translations;
}

void FollowTranslatedCells::Prepare(const TextList& texts, const Resolutions& resolutions)
{
    // The texts, resolutions and the run's table are only read until Update.
    if (resolutions.size() >= kPrepareApartFrom)
        m_prepared = std::async(std::launch::async,
            [&texts, &resolutions] { return Translations(texts, resolutions); });
}

void FollowTranslatedCells::Update(workbook::Workbook& book, const TranslationTable& table,
    const TextList& texts, const Resolutions& resolutions, ApplyReport& report)
{
    (void)table; // only this workbook's texts count: a literal follows a text its cells held
    const workbook::TranslationTable translations
        = m_prepared.valid() ? m_prepared.get() : Translations(texts, resolutions);
    try {
        const workbook::TranslationFollowUp followUp = book.FollowTranslations(translations);
        for (const std::string& note : followUp.refused)
            report.notes.push_back(QString::fromStdString(note));
    } catch (const Failure& failure) {
        // The cells are translated; what follows them is not, and the user learns why.
        report.failures.push_back(
            { QStringLiteral("formulas"), QString::fromUtf8(failure.description()) });
    }
}

} // namespace tavrello::job
