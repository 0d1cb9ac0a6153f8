#include "platform/sheetwindow/SheetModel.h"

#include <algorithm>

namespace tavrello {

namespace {

// The smallest grid shown, as an empty sheet would look.
constexpr int kMinRows = 100;
constexpr int kMinColumns = 26;

int GridRows(int lastRow)
{
    return std::clamp(lastRow + SheetModel::kExtraRows, kMinRows, workbook::kMaxRow);
}

int GridColumns(int lastColumn)
{
    return std::clamp(lastColumn + SheetModel::kExtraColumns, kMinColumns, workbook::kMaxColumn);
}

} // namespace

SheetModel::SheetModel(const WorkbookHandle& book, int sheetIndex, QObject* parent)
    : QAbstractTableModel(parent)
    , m_book(book)
    , m_sheetIndex(sheetIndex)
    , m_sheet(book.Component().GetWorksheet(sheetIndex))
{
    const workbook::CellBlock used = m_sheet.UsedRange();
    m_rows = GridRows(used.lastRow);
    m_columns = GridColumns(used.lastColumn);
}

int SheetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int SheetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant SheetModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !m_book.IsOpen())
        return {};
    const int row = index.row() + 1;
    const int column = index.column() + 1;
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(m_sheet.Text(row, column));
    case Qt::TextAlignmentRole:
        // As the application aligns under General: numbers right, TRUE/FALSE and
        // errors centred, text left.
        switch (m_sheet.Info(row, column).kind) {
        case workbook::CellKind::Number:
        case workbook::CellKind::Date:
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        case workbook::CellKind::Boolean:
        case workbook::CellKind::Error:
            return QVariant(Qt::AlignHCenter | Qt::AlignVCenter);
        default:
            return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        }
    default:
        return {};
    }
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Horizontal)
        return QString::fromStdString(workbook::ColumnName(section + 1));
    return section + 1;
}

void SheetModel::cellWritten(int row, int column)
{
    if (row > m_rows) {
        const int rows = GridRows(row);
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    if (column > m_columns) {
        const int columns = GridColumns(column);
        beginInsertColumns(QModelIndex(), m_columns, columns - 1);
        m_columns = columns;
        endInsertColumns();
    }
    const QModelIndex cell = index(row - 1, column - 1);
    emit dataChanged(cell, cell, { Qt::DisplayRole, Qt::TextAlignmentRole });
}

} // namespace tavrello
