#include "platform/sheetwindow/SheetView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace tavrello {

using workbook::CellBlock;
using workbook::CellPosition;

namespace {

CellBlock Span(CellPosition a, CellPosition b)
{
    return CellBlock { std::min(a.row, b.row), std::min(a.column, b.column), std::max(a.row, b.row),
        std::max(a.column, b.column) };
}

} // namespace

SheetView::SheetView(QWidget* parent)
    : QTableView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setCornerButtonEnabled(true);
    // Fixed row heights keep a sheet of a million rows as cheap as a small one.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setDefaultSectionSize(
        fontMetrics().horizontalAdvance(QLatin1Char('0')) * 11);
}

void SheetView::setModel(QAbstractItemModel* model)
{
    QTableView::setModel(model);
    m_blocks.clear();
    if (selectionModel())
        connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { takeFromSelection(); });
}

QPoint SheetView::cellCentre(int row, int column) const
{
    return visualRect(model()->index(row - 1, column - 1)).center();
}

CellPosition SheetView::cellAt(const QPoint& pos, bool clamp) const
{
    int row = rowAt(pos.y());
    int column = columnAt(pos.x());
    if (clamp && model()) {
        if (row < 0) {
            const int y = std::clamp(pos.y(), 0, viewport()->height() - 1);
            row = rowAt(y);
            if (row < 0)
                row = pos.y() < 0 ? 0 : model()->rowCount() - 1;
        }
        if (column < 0) {
            const int x = std::clamp(pos.x(), 0, viewport()->width() - 1);
            column = columnAt(x);
            if (column < 0)
                column = pos.x() < 0 ? 0 : model()->columnCount() - 1;
        }
    }
    if (row < 0 || column < 0)
        return {};
    return { row + 1, column + 1 };
}

void SheetView::stretchLastTo(CellPosition cell)
{
    if (m_blocks.empty())
        m_blocks.push_back(Span(m_anchor, cell));
    else
        m_blocks.back() = Span(m_anchor, cell);
}

void SheetView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !model()) {
        event->accept();
        return;
    }
    const CellPosition cell = cellAt(event->position().toPoint(), false);
    if (cell.row == 0)
        return QTableView::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const auto modifiers = event->modifiers();
    if (modifiers & Qt::ShiftModifier) {
        stretchLastTo(cell);
    } else {
        if (!(modifiers & Qt::ControlModifier))
            m_blocks.clear();
        m_blocks.push_back(Span(cell, cell));
        m_anchor = cell;
    }
    m_dragging = true;
    selectionModel()->setCurrentIndex(
        model()->index(cell.row - 1, cell.column - 1), QItemSelectionModel::NoUpdate);
    paintBlocks();
    emit blocksMarked();
    event->accept();
}

void SheetView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging || !(event->buttons() & Qt::LeftButton)) {
        event->accept();
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Past the edge the grid follows the pointer, a step per move.
    if (pos.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pos.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (pos.x() < 0)
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (pos.x() >= viewport()->width())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const CellPosition cell = cellAt(pos, true);
    if (cell.row == 0)
        return;
    const CellBlock before = m_blocks.empty() ? CellBlock {} : m_blocks.back();
    stretchLastTo(cell);
    if (m_blocks.back() == before)
        return;
    selectionModel()->setCurrentIndex(
        model()->index(cell.row - 1, cell.column - 1), QItemSelectionModel::NoUpdate);
    paintBlocks();
    emit blocksMarked();
    event->accept();
}

void SheetView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    event->accept();
}

void SheetView::keyPressEvent(QKeyEvent* event)
{
    CursorAction action;
    switch (event->key()) {
    case Qt::Key_Up:
        action = MoveUp;
        break;
    case Qt::Key_Down:
        action = MoveDown;
        break;
    case Qt::Key_Left:
        action = MoveLeft;
        break;
    case Qt::Key_Right:
        action = MoveRight;
        break;
    case Qt::Key_PageUp:
        action = MovePageUp;
        break;
    case Qt::Key_PageDown:
        action = MovePageDown;
        break;
    case Qt::Key_Home:
        action = MoveHome;
        break;
    case Qt::Key_End:
        action = MoveEnd;
        break;
    default:
        return QTableView::keyPressEvent(event);
    }
    if (!model())
        return;
    const QModelIndex next = moveCursor(action, event->modifiers());
    if (!next.isValid())
        return;
    const CellPosition cell { next.row() + 1, next.column() + 1 };
    if (event->modifiers() & Qt::ShiftModifier) {
        stretchLastTo(cell);
    } else {
        m_blocks.assign(1, Span(cell, cell));
        m_anchor = cell;
    }
    selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
    scrollTo(next);
    paintBlocks();
    emit blocksMarked();
    event->accept();
}

void SheetView::setBlocks(const std::vector<CellBlock>& blocks)
{
    m_blocks = blocks;
    if (!m_blocks.empty()) {
        m_anchor = { m_blocks.front().firstRow, m_blocks.front().firstColumn };
        if (model()) {
            const int row = std::min(m_anchor.row, model()->rowCount()) - 1;
            const int column = std::min(m_anchor.column, model()->columnCount()) - 1;
            const QModelIndex first = model()->index(row, column);
            selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
            scrollTo(first);
        }
    }
    paintBlocks();
}

void SheetView::paintBlocks()
{
    if (!model() || !selectionModel())
        return;
    // Blocks past the grid are kept whole in m_blocks; only what is shown is painted.
    const int rows = model()->rowCount();
    const int columns = model()->columnCount();
    QItemSelection selection;
    for (const CellBlock& block : m_blocks) {
        if (block.firstRow > rows || block.firstColumn > columns)
            continue;
        selection.select(model()->index(block.firstRow - 1, block.firstColumn - 1),
            model()->index(
                std::min(block.lastRow, rows) - 1, std::min(block.lastColumn, columns) - 1));
    }
    m_painting = true;
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_painting = false;
}

void SheetView::takeFromSelection()
{
    if (m_painting)
        return;
    // A change made by Qt itself (a header click, select-all): its ranges become
    // the blocks, in the order the selection holds them.
    m_blocks.clear();
    for (const QItemSelectionRange& range : selectionModel()->selection())
        m_blocks.push_back(
            CellBlock { range.top() + 1, range.left() + 1, range.bottom() + 1, range.right() + 1 });
    const QModelIndex current = currentIndex();
    if (current.isValid())
        m_anchor = { current.row() + 1, current.column() + 1 };
    emit blocksMarked();
}

} // namespace tavrello
