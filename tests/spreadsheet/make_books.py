# Small workbooks for the facade and window tests, written by openpyxl into the
# folder given as the first argument.
import sys

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.styles import Font

folder = sys.argv[1]

wb = openpyxl.Workbook()
data = wb.active
data.title = "Data"
data["A1"] = "Hello"
data["B1"] = 1234.5
data["B1"].number_format = "#,##0.00"
data["C1"] = "=B1*2"
data["A2"] = "World"
data["B2"] = True
data["A3"] = " padded "
data["D4"] = "far"
# A formatted cell without a value still belongs to the used range.
data["E9"].font = Font(bold=True)

second = wb.create_sheet("Second")
for row in range(5, 10):
    for column in range(3, 6):
        second.cell(row, column, "R%dC%d" % (row, column))

chart_sheet = wb.create_chartsheet("Chart1")
chart = BarChart()
chart.add_data(Reference(data, min_col=2, min_row=1, max_row=2))
chart_sheet.add_chart(chart)

hidden = wb.create_sheet("Quiet")
hidden["A1"] = "hidden text"
hidden.sheet_state = "hidden"

empty = wb.create_sheet("My Sheet")

wb.active = 0
wb.save(folder + "/book.xlsx")

wb.active = 2
wb.save(folder + "/chart-active.xlsx")

# One cell on the last row: the used range reaches row 1,048,576.
big = openpyxl.Workbook()
big.active.title = "Tall"
big.active["A1"] = "top"
big.active["C1048576"] = "bottom"
big.save(folder + "/tall.xlsx")
