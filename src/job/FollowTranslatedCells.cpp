#include "job/FollowTranslatedCells.h"

#include "platform/Failure.h"
#include "platform/workbook/Workbook.h"

namespace tavrello::job {

void FollowTranslatedCells::Update(workbook::Workbook& book, const TranslationTable& table,
    const TextList& texts, const Resolutions& resolutions, ApplyReport& report)
{
    (void)table; // only this workbook's texts count: a literal follows a text its cells held
    workbook::TranslationTable translations;
    for (std::size_t i = 0; i < resolutions.size(); ++i) {
        const Resolution& r = resolutions[i];
        // Only what cells in scope held: other texts (sheet names, comments) that read
        // like a literal leave it alone, and formatted runs are markup no formula holds.
        if (r.state == Resolution::State::Translated && r.translation && texts.InCell(qsizetype(i)))
            translations.Add(texts.Utf8(qsizetype(i)), r.translation->text);
    }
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
