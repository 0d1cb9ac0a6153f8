#pragma once
// The texts of one kind besides the cells (sheet names, comments, shapes, chart
// texts, headers and footers, validation texts, rich cells), as the workbook
// component lists them. A text with formatted runs goes out as HTML (RunMarkup.h)
// and its runs are rebuilt from the answer. In scope: the whole workbook (hidden
// sheets unless the scope skips them), or the active sheet's own texts; a range
// takes only the rich cells inside it. A place that cannot hold its translation
// keeps its text and is reported in ApplyReport::kept.
#include "job/CellScope.h"
#include "job/TextSource.h"

#ifndef Q_MOC_RUN
#include "platform/workbook/ReaderTexts.h"
#endif

#include <vector>

namespace tavrello::workbook {
class Workbook;
}

namespace tavrello::job {

class ReaderTextSource : public TextSource {
public:
    ReaderTextSource(workbook::Workbook& book, workbook::TextKind kind, const CellScope& scope);

    QString KindName() const override;
    void Collect(TextList& texts) override;
    void Apply(const TextList& texts, const Resolutions& resolutions, ApplyReport& report) override;

private:
    bool InScope(const workbook::ReaderText& text) const;

    struct Item {
        std::size_t index; // in the component's list of this kind
        qsizetype text;
        Place place;
    };
    workbook::Workbook& m_book;
    workbook::TextKind m_kind;
    const CellScope& m_scope;
    std::vector<workbook::ReaderText> m_all;
    std::vector<Item> m_items;
};

} // namespace tavrello::job
