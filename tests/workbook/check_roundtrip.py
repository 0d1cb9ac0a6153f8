"""Checks a workbook written by the workbook component against the one it read.

usage: check_roundtrip.py ORIGINAL CHANGED MANIFEST.json [ORIGINAL CHANGED MANIFEST.json ...]

The manifest names the cells that were rewritten ({"cells": {sheet: {"B2": text}}})
and the texts that changed ("renames": [[old, new], ...], used for table column
names in structured references). openpyxl must open CHANGED; each rewritten cell
holds its new text; every other cell's value and formula is as in ORIGINAL (a
formula may differ only by a renamed table column); every table column is named
as its header cell; and every zip entry other than sheets, shared strings and
tables holds the same bytes.
"""
import json
import math
import re
import sys
import warnings
import zipfile

warnings.simplefilter("ignore")
import openpyxl  # noqa: E402

def check(original, changed, manifest_path):
    problems = []
    manifest = json.load(open(manifest_path, encoding="utf-8"))


    def same(a, b):
        if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
            return True
        return a == b


    def decode_escapes(value):
        """The _xHHHH_ escapes of spreadsheet text, which openpyxl leaves as they are."""
        if not isinstance(value, str):
            return value
        return re.sub(r"_x(00[01][0-9A-Fa-f])_", lambda m: chr(int(m.group(1), 16)), value)


    def renamed_formula(text):
        for old, new in manifest["renames"]:
            for pattern, repl in ((r"\[" + re.escape(old) + r"\]", "[" + new + "]"),
                                  (r"\[@" + re.escape(old) + r"\]", "[@" + new + "]")):
                text = re.sub(pattern, lambda m: repl, text, flags=re.IGNORECASE)
        return text


    keep_vba = original.endswith((".xlsm", ".xltm"))
    wb0 = openpyxl.load_workbook(original, keep_vba=keep_vba)
    wb1 = openpyxl.load_workbook(changed, keep_vba=keep_vba)
    if wb0.sheetnames != wb1.sheetnames:
        problems.append("sheet names differ: %r %r" % (wb0.sheetnames, wb1.sheetnames))
    checked = 0
    for name in wb0.sheetnames:
        ws0, ws1 = wb0[name], wb1[name]
        if not hasattr(ws0, "_cells"):
            continue
        expected = manifest["cells"].get(name, {})
        for key in set(ws0._cells) | set(ws1._cells):
            c0, c1 = ws0._cells.get(key), ws1._cells.get(key)
            v0 = c0.value if c0 is not None else None
            v1 = c1.value if c1 is not None else None
            ref = openpyxl.utils.get_column_letter(key[1]) + str(key[0])
            checked += 1
            if ref in expected:
                if decode_escapes(v1) != expected[ref]:
                    problems.append("%s!%s: %r, expected %r" % (name, ref, v1, expected[ref]))
            elif isinstance(v0, str) and v0.startswith("="):
                if v1 != v0 and v1 != renamed_formula(v0):
                    problems.append("%s!%s: formula %r became %r" % (name, ref, v0, v1))
            elif not same(v0, v1):
                problems.append("%s!%s: %r became %r" % (name, ref, v0, v1))
            if c0 is not None and c1 is not None and c0.style_id != c1.style_id and c0.has_style:
                problems.append("%s!%s: style changed" % (name, ref))
        for table in ws1.tables.values():
            if table.headerRowCount == 0:
                continue
            first = openpyxl.utils.cell.range_boundaries(table.ref)
            for i, column in enumerate(table.tableColumns):
                header = ws1.cell(row=first[1], column=first[0] + i).value
                if header is not None and str(header) != column.name:
                    problems.append("table %s column %d is named %r but its header is %r"
                                    % (table.name, i + 1, column.name, header))

    z0, z1 = zipfile.ZipFile(original), zipfile.ZipFile(changed)
    names0, names1 = set(z0.namelist()), set(z1.namelist())
    added = names1 - names0
    gone = names0 - names1
    for n in gone:
        if not n.lower().endswith("calcchain.xml"):
            problems.append("entry %s is missing" % n)
    allowed = re.compile(r"^xl/(worksheets/[^/]+\.xml|sharedStrings\d*\.xml|tables/[^/]+\.xml)$", re.IGNORECASE)
    bookkeeping = {"[Content_Types].xml", "xl/_rels/workbook.xml.rels"}
    for n in sorted(names0 & names1):
        if allowed.match(n):
            continue
        if n in bookkeeping and (added or gone):
            continue
        if n == "xl/workbook.xml" and b"<definedName" in z0.read(n) and any(
                x.startswith("xl/tables/") for x in names0):
            continue
        if z0.read(n) != z1.read(n):
            problems.append("entry %s changed" % n)
    for n in added:
        if not allowed.match(n):
            problems.append("unexpected new entry %s" % n)
    z0.close()
    z1.close()


    return problems, checked


failed = 0
total = 0
arguments = sys.argv[1:]
for i in range(0, len(arguments), 3):
    original, changed, manifest_path = arguments[i:i + 3]
    try:
        found, checked = check(original, changed, manifest_path)
    except Exception as error:  # openpyxl could not read it
        found, checked = ["openpyxl failed: %r" % error], 0
    total += checked
    if found:
        failed += 1
        print("%s:\n  %s" % (original, "\n  ".join(found[:20])))
if failed:
    sys.exit(1)
print("openpyxl: %d workbooks, %d cells compared" % (len(arguments) // 3, total))
