#!/usr/bin/python3
# Workbooks for the conversion tests, made and read by openpyxl: a program other
# than ours writes the fixtures and reads back what the run saved.
#
#   workbooks.py make DIR        writes the fixtures into DIR
#   workbooks.py dump PATH       prints the workbook as JSON: the active sheet and,
#                                for every sheet in tab order, its title, kind and
#                                cells {"A1": [data_type, value, number_format]}
#   workbooks.py serve           reads one path a line and answers each with its
#                                dump on one line ({"error": ...} when it cannot be
#                                read), so a test pays for starting Python once
import datetime
import json
import os
import sys

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes", "support"))
import openpyxl_dump  # noqa: E402
from openpyxl.chart import BarChart, Reference
from openpyxl.styles import Font


def make(folder):
    # Every kind of cell on one sheet, a second sheet whose cells start further in,
    # and a chart sheet.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "Hello"
    ws["B1"] = 42
    ws["C1"] = '=A1&"!"'
    ws["D1"] = datetime.datetime(2021, 8, 31)
    ws["D1"].number_format = "yyyy-mm-dd"
    ws["E1"] = True
    ws["F1"] = "#N/A"
    ws["A2"] = "Total"
    ws["B2"] = 1234.5
    ws["B2"].number_format = "#,##0.00"
    ws["C2"] = "=SUM(B1:B2)"
    ws["D3"] = "Yes"
    ws["A3"] = "Thank you"
    ws["C4"] = "R&D <notes> 100%"
    ws["A5"] = "Price"
    second = wb.create_sheet("Second")
    second["C5"] = "Customer"
    second["D7"] = "Name"
    second["C7"] = 7
    chart = BarChart()
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=2))
    wb.create_chartsheet("Chart").add_chart(chart)
    wb.save(folder + "/kinds.xlsx")

    # Thai texts on two sheets; the second one is active.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "หนึ่ง"
    ws["A1"] = "สวัสดี"
    ws["B1"] = 100
    two = wb.create_sheet("Two")
    two["A1"] = "ขอบคุณ"
    two["A2"] = "ชื่อ"
    two["B2"] = "=LEN(A2)"
    wb.active = 1
    wb.save(folder + "/thai.xlsx")

    # A grid for the block prompt.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Grid"
    words = [["Name", "Date", "Total", "Price"],
             ["Customer", "Product", "Sales", "Report"],
             ["Summary", "Notes", "Status", "Category"],
             ["Invoice", "Employee", 5, "Address"]]
    for r, row in enumerate(words, start=1):
        for c, word in enumerate(row, start=1):
            ws.cell(row=r, column=c, value=word)
    wb.save(folder + "/block.xlsx")

    # Many text cells, for a run long enough to be interrupted.
    wb = openpyxl.Workbook()
    ws = wb.active
    for r in range(1, 121):
        ws.cell(row=r, column=1, value="Row %d of the sheet" % r)
        ws.cell(row=r, column=2, value=r)
    wb.save(folder + "/long.xlsx")

    # Stored cells far apart: the used range reaches the sheet's last row, and B2
    # holds a format only.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "Hello"
    ws["B2"].font = Font(bold=True)
    ws["C5"] = 5
    ws["A1048576"] = "Total"
    wb.save(folder + "/sparse.xlsx")

    # A template, opened itself.
    wb = openpyxl.Workbook()
    wb.active["A1"] = "Invoice"
    wb.template = True
    wb.save(folder + "/template.xltx")


def read(path):
    return openpyxl_dump.read(path, number_format=True)


def serve():
    for line in sys.stdin:
        path = line.rstrip("\n")
        try:
            answer = read(path)
        except Exception as e:  # the test reports what openpyxl said
            answer = {"error": "%s: %s" % (type(e).__name__, e)}
        sys.stdout.write(json.dumps(answer, ensure_ascii=False) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "dump":
        sys.stdout.write(json.dumps(read(sys.argv[2]), ensure_ascii=False))
    elif sys.argv[1] == "serve":
        serve()
    else:
        sys.exit("usage: workbooks.py make DIR | dump PATH | serve")
