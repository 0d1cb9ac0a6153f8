#pragma once
// A table model over one worksheet of an open workbook: each cell shows its
// displayed text, read from the component only when the view asks for it, so a
// sheet of a million rows opens at once. Rows and columns reach a little past the
// used range, so that the user can mark around it.
//
// Ownership: the model keeps a handle to the workbook and a reference to the
// component's worksheet; the window that owns it is destroyed before the workbook
// closes (SheetWindow.h).
// moc cannot read <compare>, which the cell address types need; it needs
// nothing from them.
#ifndef Q_MOC_RUN
#include "platform/workbook/Workbook.h"
#endif
#include "spreadsheet/SpreadsheetApp.h"

#include <QAbstractTableModel>

namespace tavrello {

class SheetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Reads the sheet's part on first use: throws the component's Failure when it
    // is damaged, or when the sheet is no worksheet.
    SheetModel(const WorkbookHandle& book, int sheetIndex, QObject* parent = nullptr);

    int sheetIndex() const { return m_sheetIndex; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(
        int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The cell at sheet row and column (from 1) was written: shows its new text,
    // growing the grid when the cell lies past it.
    void cellWritten(int row, int column);

    // The empty rows and columns shown past the used range.
    static constexpr int kExtraRows = 100;
    static constexpr int kExtraColumns = 10;

private:
    WorkbookHandle m_book;
    int m_sheetIndex;
    const workbook::Worksheet& m_sheet;
    int m_rows = 0;
    int m_columns = 0;
};

} // namespace tavrello
