#!/usr/bin/python3
# Workbooks for the tests of tavrello-cli translate, made and read by openpyxl: a
# program other than ours writes the fixtures and reads back what the run saved.
#
#   books.py make DIR          writes the fixtures into DIR
#   books.py dump PATH...      prints {PATH: workbook} as JSON; a workbook is its
#                              active sheet and, for every sheet in tab order, its
#                              title, kind and cells {"A1": [data_type, value]}
#                              ({"error": ...} when openpyxl cannot read it)
import datetime
import json
import os
import sys

import openpyxl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes", "support"))
import openpyxl_dump  # noqa: E402
from openpyxl.chart import BarChart, Reference


def make(folder):
    # counted.xlsx: counted by hand for the dry run (English to Thai).
    #   text cells 7: Data!A1 A2 A3 B3, More!A1 A2 A3
    #   distinct 5: Hello(5) Total(5) Thank you(9) สวัสดี(6 code points) "😀 ok"(4)
    #   characters of the distinct texts: 29; of every text cell: 39
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "Hello"
    ws["A2"] = "Hello"
    ws["A3"] = "Total"
    ws["B1"] = 42
    ws["B2"] = '=A1&"!"'
    ws["B3"] = "Thank you"
    ws["C1"] = True
    ws["C2"] = datetime.datetime(2021, 8, 31)
    more = wb.create_sheet("More")
    more["A1"] = "Hello"
    more["A2"] = "สวัสดี"
    more["A3"] = "😀 ok"
    more["B1"] = 3.5
    wb.save(folder + "/counted.xlsx")

    # counted2.xlsx: 3 text cells, 2 distinct, of which only "Price" (5) is new to a
    # run that did counted.xlsx first.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "Hello"
    ws["A2"] = "Price"
    ws["A3"] = "Price"
    wb.save(folder + "/counted2.xlsx")

    # many.xlsx: 300 short distinct texts, then 5 of 1,500 characters: the batches are
    # 128, 128, 44 short + 3 long (4,852 characters), 2 long.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Short"
    for i in range(300):
        ws.cell(row=i + 1, column=1, value="Item %03d" % i)
        ws.cell(row=i + 1, column=2, value=i)
    long_sheet = wb.create_sheet("Long")
    for i in range(5):
        long_sheet.cell(row=i + 1, column=1, value=(chr(ord("a") + i) * 1499) + "!")
    wb.save(folder + "/many.xlsx")

    # large.xlsx: enough distinct texts (5,000 with letters, 400 without) that the memory
    # is looked up and the texts judged beside the run's own work.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Lines"
    for i in range(1, 4001):
        ws.cell(row=i, column=1, value="Order line %d for customer %d" % (i, i % 97))
        if i % 10 == 0:
            ws.cell(row=i, column=2, value="%d-%d" % (i, i))
    more = wb.create_sheet("More")
    for i in range(1, 3001):
        more.cell(row=i, column=1, value="Order line %d for customer %d" % (i + 2000, (i + 2000) % 97))
        more.cell(row=i, column=2, value=i)
    wb.save(folder + "/large.xlsx")

    # thai.xlsx: Thai texts, for Thai to English.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws["A1"] = "ราคา"
    ws["A2"] = "ขอบคุณ"
    ws["B1"] = "สรุป & หมายเหตุ"
    wb.save(folder + "/thai.xlsx")

    # scoped.xlsx: texts on two sheets and a chart sheet; the second sheet is active.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "First"
    for r in range(1, 4):
        for c in range(1, 4):
            ws.cell(row=r, column=c, value="F%d%d" % (r, c))
    second = wb.create_sheet("Second Sheet")
    second["A1"] = "Name"
    second["B2"] = "Price"
    second["C3"] = 9
    chart = BarChart()
    chart.add_data(Reference(second, min_col=3, min_row=3, max_row=3))
    wb.create_chartsheet("Chart").add_chart(chart)
    wb.active = 1
    wb.save(folder + "/scoped.xlsx")

    # Three small workbooks for the stop by Ctrl-C.
    for n in (1, 2, 3):
        wb = openpyxl.Workbook()
        wb.active["A1"] = "Stop %d" % n
        wb.active["A2"] = "Yes"
        wb.save(folder + "/stop%d.xlsx" % n)

    # Not a workbook at all.
    with open(folder + "/broken.xlsx", "w") as f:
        f.write("This is not a workbook.\n")


def read(path):
    try:
        return openpyxl_dump.read(path)
    except Exception as e:  # the test reports what openpyxl said
        return {"error": "%s: %s" % (type(e).__name__, e)}


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "make":
        make(sys.argv[2])
    elif len(sys.argv) >= 2 and sys.argv[1] == "dump":
        sys.stdout.write(json.dumps({p: read(p) for p in sys.argv[2:]}, ensure_ascii=False))
    else:
        sys.exit("usage: books.py make DIR | dump PATH...")
