# What openpyxl, a reader other than ours, sees in a workbook: shared by the test
# scripts that read back what the program saved.
import datetime

import openpyxl


def read(path, number_format=False):
    """The active sheet's title and, for every sheet in tab order, its title, kind
    and cells {"A1": [data_type, value(, number_format)]}."""
    wb = openpyxl.load_workbook(path)
    out = {"active": wb.active.title if wb.active is not None else None, "sheets": []}
    for ws in wb._sheets:
        kind = "chartsheet" if type(ws).__name__ == "Chartsheet" else "worksheet"
        cells = {}
        if kind == "worksheet":
            for row in ws.iter_rows():
                for c in row:
                    if c.value is None:
                        continue
                    v = c.value
                    if isinstance(v, (datetime.datetime, datetime.date, datetime.time)):
                        v = v.isoformat()
                    else:
                        v = str(v)
                    cells[c.coordinate] = [c.data_type, v] + ([c.number_format] if number_format else [])
        out["sheets"].append({"title": ws.title, "kind": kind, "cells": cells})
    return out
