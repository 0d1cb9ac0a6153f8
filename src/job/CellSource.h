#pragma once
// The text cells in scope: cells holding a text constant that is not empty (numbers,
// dates, booleans and formulas are not texts). Each cell is listed once, even when
// two blocks of a range overlap.
#include "job/CellScope.h"
#include "job/TextSource.h"

#include <cstdint>
#include <vector>

namespace tavrello::workbook {
class Workbook;
}

namespace tavrello::job {

class CellSource : public TextSource {
public:
    // Throws Failure when the range names a sheet the workbook does not have.
    CellSource(workbook::Workbook& book, const CellScope& scope);

    QString KindName() const override { return QStringLiteral("text cells"); }
    void Collect(TextList& texts) override;
    void Apply(const TextList& texts, const Resolutions& resolutions, ApplyReport& report) override;

private:
    struct Cell {
        std::uint32_t row;
        std::uint32_t column;
        std::uint32_t text; // its index in the text list
    };
    // The cells of one sheet: those before `end` and after the run before.
    struct SheetRun {
        int sheet;
        std::size_t end;
    };

    workbook::Workbook& m_book;
    const CellScope& m_scope;
    std::vector<Cell> m_cells;
    std::vector<SheetRun> m_sheets;
};

} // namespace tavrello::job
