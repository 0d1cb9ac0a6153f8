#!/usr/bin/python3
"""Workbooks for the other-format tests, made and read by openpyxl.

    formats.py make PATH        a two-sheet workbook: texts, numbers, formulas
    formats.py dump PATH...     {path: [[sheet, {cell: [kind, content, cached value]}]]}
                                kind: "f" formula, "n" number, "s" text
"""
import json
import sys

import openpyxl


def make(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Prices"
    ws.append(["Product", "Price", "Quantity", "Total"])
    ws.append(["Apple", 12.5, 4, "=B2*C2"])
    ws.append(["Good morning", 3, 7, "=B3*C3"])
    ws.append(["Total", None, None, "=SUM(D2:D3)"])
    ws["A6"] = "Thank you"
    notes = wb.create_sheet("Notes")
    notes["A1"] = "Hello"
    notes["B1"] = 42
    notes["A2"] = "Customer"
    wb.save(path)


def dump(paths):
    out = {}
    for path in paths:
        formulas = openpyxl.load_workbook(path)
        values = openpyxl.load_workbook(path, data_only=True)
        book = []
        for index, ws in enumerate(formulas.worksheets):
            cells = {}
            for row in ws.iter_rows():
                for cell in row:
                    if cell.value is None:
                        continue
                    cached = values.worksheets[index][cell.coordinate].value
                    if isinstance(cell.value, str) and cell.value.startswith("="):
                        kind = "f"
                    elif isinstance(cell.value, (int, float)):
                        kind = "n"
                    else:
                        kind = "s"
                    cells[cell.coordinate] = [kind, str(cell.value), str(cached)]
            book.append([ws.title, cells])
        out[path] = book
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        dump(sys.argv[2:])
