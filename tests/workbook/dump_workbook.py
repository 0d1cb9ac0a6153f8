"""Prints, as JSON, what openpyxl reads from a workbook (control characters that
openpyxl leaves escaped as _xHHHH_ decoded): every cell's value (formulas
as their text, "=..."), each sheet's tables with their column names and their
calculated-column formulas, the defined names, and the number formats of cells.

usage: dump_workbook.py WORKBOOK
"""
import json
import re
import sys
import warnings

warnings.simplefilter("ignore")
import openpyxl  # noqa: E402

path = sys.argv[1]
book = openpyxl.load_workbook(path, keep_vba=path.endswith((".xlsm", ".xltm")))


def text(value):
    if isinstance(value, str):
        return re.sub(r"_x(00[01][0-9A-Fa-f])_", lambda m: chr(int(m.group(1), 16)), value)
    return value if value is None or isinstance(value, (int, float, bool)) else str(value)


out = {"sheets": {}, "tables": {}, "names": {}, "formats": {}}
for sheet in book.worksheets:
    cells = {}
    for (row, column), cell in sheet._cells.items():
        if cell.value is not None:
            cells[cell.coordinate] = text(cell.value)
        if cell.has_style:
            out["formats"][sheet.title + "!" + cell.coordinate] = cell.number_format
    out["sheets"][sheet.title] = cells
    for table in sheet.tables.values():
        out["tables"][table.name] = [
            [c.name, c.calculatedColumnFormula.attr_text if c.calculatedColumnFormula is not None else None]
            for c in table.tableColumns]
for name in book.defined_names.definedName:
    out["names"][name.name] = name.attr_text
print(json.dumps(out, ensure_ascii=False, sort_keys=True))
