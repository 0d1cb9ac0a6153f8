#!/usr/bin/python3
"""The judge of formulas: LibreOffice recalculates workbooks before and after
translation, and every number (and truth value) a formula computes must be the same.

usage: recalc_judge.py WORKDIR BEFORE AFTER [BEFORE AFTER ...]

All files are recalculated by one LibreOffice call (a private profile in WORKDIR that
recalculates every file on load). Prints one JSON object: for each pair the formula
cells whose values were compared, and those whose values changed.
"""
import json
import math
import os
import shutil
import subprocess
import sys

import openpyxl

PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
 xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def is_number(v):
    return isinstance(v, (int, float, bool))


def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b or (isinstance(a, bool) and isinstance(b, bool) and a == b)
    if is_number(a) and is_number(b):
        return math.isclose(float(a), float(b), rel_tol=1e-9, abs_tol=1e-12)
    return False


def formula_cells(path):
    """(sheet index, coordinate, formula) of every formula cell."""
    wb = openpyxl.load_workbook(path)
    out = []
    for index, ws in enumerate(wb.worksheets):
        for row in ws.iter_rows():
            for cell in row:
                v = cell.value
                text = getattr(v, "text", v)  # array formulas
                if cell.data_type == "f" or (isinstance(text, str) and text.startswith("=")):
                    out.append((index, cell.coordinate, str(text)))
    return out


def values(path):
    wb = openpyxl.load_workbook(path, data_only=True)
    return [ws for ws in wb.worksheets]


def main():
    work = os.path.abspath(sys.argv[1])
    files = sys.argv[2:]
    if not files or len(files) % 2:
        sys.exit("usage: recalc_judge.py WORKDIR BEFORE AFTER [BEFORE AFTER ...]")
    profile = os.path.join(work, "profile")
    os.makedirs(os.path.join(profile, "user"), exist_ok=True)
    with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
        f.write(PROFILE)
    inbox = os.path.join(work, "in")
    outbox = os.path.join(work, "out")
    for d in (inbox, outbox):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    copies = []
    for i, path in enumerate(files):
        name = f"f{i:03d}.xlsx"
        shutil.copyfile(path, os.path.join(inbox, name))
        copies.append(name)
    subprocess.run(
        ["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
         "--nologo", "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", outbox]
        + [os.path.join(inbox, c) for c in copies],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600)
    result = {"pairs": [], "compared": 0, "changed": 0}
    for k in range(0, len(files), 2):
        before, after = files[k], files[k + 1]
        pair = {"before": before, "after": after, "compared": 0, "changed": []}
        converted = [os.path.join(outbox, copies[k]), os.path.join(outbox, copies[k + 1])]
        if not all(os.path.exists(c) for c in converted):
            pair["error"] = "LibreOffice did not convert the pair"
            result["pairs"].append(pair)
            continue
        vb, va = values(converted[0]), values(converted[1])
        for sheet, coord, formula in formula_cells(before):
            b = vb[sheet][coord].value if sheet < len(vb) else None
            a = va[sheet][coord].value if sheet < len(va) else None
            if not (is_number(b) or is_number(a)):
                continue
            pair["compared"] += 1
            if not same(b, a):
                pair["changed"].append(
                    {"sheet": sheet, "cell": coord, "formula": formula, "before": repr(b),
                     "after": repr(a)})
        result["compared"] += pair["compared"]
        result["changed"] += len(pair["changed"])
        result["pairs"].append(pair)
    print(json.dumps(result, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    main()
