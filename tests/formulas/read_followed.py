#!/usr/bin/python3
"""What a translated order book holds where formulas, pivot caches and caches must
follow its cells, read by openpyxl (the chart's caches, which openpyxl does not load,
from the package itself). Prints one flat JSON object, key -> text.

usage: read_followed.py BOOK.xlsx
       read_followed.py --with-formulas FOLDER   (the workbooks there that hold formulas)
"""
import json
import os
import re
import sys
import zipfile

import openpyxl


def with_formulas(folder):
    out = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith((".xlsx", ".xlsm")):
            continue
        with zipfile.ZipFile(os.path.join(folder, name)) as z:
            if any(n.startswith("xl/worksheets/") and n.endswith(".xml")
                   and re.search(rb"<(\w+:)?f[ >]", z.read(n)) for n in z.namelist()):
                out.append(name)
    return out


def read(path):
    out = {}
    wb = openpyxl.load_workbook(path)
    cached = openpyxl.load_workbook(path, data_only=True)
    report = wb.worksheets[1]
    for row in range(1, report.max_row + 1):
        out[f"formula:B{row}"] = str(report.cell(row, 2).value)
        value = cached.worksheets[1].cell(row, 2).value
        if isinstance(value, str):
            out[f"cached:B{row}"] = value
    for defined in wb.defined_names.definedName:
        out[f"name:{defined.name}"] = defined.attr_text
    orders = wb.worksheets[0]
    for i, dv in enumerate(orders.data_validations.dataValidation):
        out[f"validation:{i}"] = dv.formula1
    i = 0
    for rng in orders.conditional_formatting:
        for rule in rng.rules:
            out[f"conditional:{i}"] = rule.formula[0]
            if rule.text:
                out[f"conditional-text:{i}"] = rule.text
            i += 1
    table = orders.tables["Sales"]
    for i, column in enumerate(table.tableColumns):
        out[f"table-column:{i}"] = column.name
        if column.calculatedColumnFormula is not None:
            out[f"table-formula:{i}"] = column.calculatedColumnFormula.attr_text
    pivot = wb.worksheets[2]._pivots[0]
    for i, field in enumerate(pivot.cache.cacheFields):
        out[f"pivot-field:{i}"] = field.name
        for k, item in enumerate(getattr(field.sharedItems, "_fields", []) or []):
            if hasattr(item, "v") and isinstance(item.v, str):
                out[f"pivot-item:{i}:{k}"] = item.v
    for i, data in enumerate(pivot.dataFields):
        out[f"pivot-data:{i}"] = data.name
    with zipfile.ZipFile(path) as z:
        chart = z.read("xl/charts/chart1.xml").decode()
    for i, cache in enumerate(re.findall(r"<c:strCache>(.*?)</c:strCache>", chart)):
        for k, v in enumerate(re.findall(r"<c:v>(.*?)</c:v>", cache)):
            out[f"chart:{i}:{k}"] = v
    return out


if __name__ == "__main__":
    if sys.argv[1] == "--with-formulas":
        print(json.dumps(with_formulas(sys.argv[2])))
    else:
        print(json.dumps(read(sys.argv[1]), ensure_ascii=False, indent=1))
