#pragma once
// The grid of one worksheet, where the user marks blocks of cells as in the
// spreadsheet application: a press (and drag) marks a block, Ctrl adds another,
// Shift stretches the last one from its anchor; the arrow keys move the cell, with
// Shift stretching the block. The view keeps the blocks in the order they were
// marked, which Qt's selection model does not (it splits and reorders overlapping
// ranges); the selection model only paints them. Row and column header clicks and
// select-all go through Qt and are taken back from the selection afterwards.
// moc cannot read <compare>, which the cell address types need; it needs
// nothing from them.
#ifndef Q_MOC_RUN
#include "platform/workbook/CellAddress.h"
#endif

#include <QTableView>
#include <vector>

namespace tavrello {

class SheetView : public QTableView {
    Q_OBJECT
public:
    explicit SheetView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // The marked blocks (sheet rows and columns, from 1), in the order marked.
    const std::vector<workbook::CellBlock>& blocks() const { return m_blocks; }

    // Marks these blocks, as a typed address asks; the first one is scrolled into
    // view. Does not emit blocksMarked.
    void setBlocks(const std::vector<workbook::CellBlock>& blocks);

    // The viewport position of the centre of a cell (sheet row and column), for
    // the tests that drive the mouse.
    QPoint cellCentre(int row, int column) const;

signals:
    // The user changed the marked blocks.
    void blocksMarked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The cell under a viewport position; with `clamp`, a position past the
    // edge gives the nearest cell shown, else {0, 0}.
    workbook::CellPosition cellAt(const QPoint& pos, bool clamp) const;
    void stretchLastTo(workbook::CellPosition cell);
    void paintBlocks();
    void takeFromSelection();

    std::vector<workbook::CellBlock> m_blocks;
    workbook::CellPosition m_anchor { 1, 1 };
    bool m_dragging = false;
    bool m_painting = false; // the selection is being set from m_blocks
};

} // namespace tavrello
