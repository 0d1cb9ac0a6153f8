#!/usr/bin/python3
# Workbooks with texts besides the cells, made by openpyxl (and, for what openpyxl
# cannot write, a few lines of XML put into its package), and read back by openpyxl
# and, for drawings and charts, which openpyxl does not read, by ElementTree.
#
#   reader_books.py make DIR        writes refs.xlsx, rich.xlsx, limits.xlsx and
#                                   literals.xlsx into DIR
#   reader_books.py dump PATH       prints what a reader sees of PATH as JSON
#   reader_books.py recalc OUT PATH...  LibreOffice (private profile, recalculation
#                                   on load) saves each PATH again into OUT in one
#                                   call; prints {PATH: {sheet position: {cell: value}}}
#                                   of every formula cell, as recalculated
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ET

import openpyxl
from openpyxl.chart import BarChart, Reference, Series
from openpyxl.chart.series import SeriesLabel
from openpyxl.comments import Comment
from openpyxl.formatting.rule import FormulaRule
from openpyxl.worksheet.datavalidation import DataValidation
from openpyxl.worksheet.hyperlink import Hyperlink

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
XDR = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"
S = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"

TEXT_BOX = (
    '<xdr:twoCellAnchor xmlns:xdr="%s" xmlns:a="%s"><xdr:from><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>'
    '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>9</xdr:col><xdr:colOff>0</xdr:colOff>'
    '<xdr:row>5</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp macro="" textlink="">'
    '<xdr:nvSpPr><xdr:cNvPr id="9" name="TextBox 1"/><xdr:cNvSpPr txBox="1"/></xdr:nvSpPr>'
    '<xdr:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="1800000" cy="700000"/></a:xfrm>'
    '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></xdr:spPr>'
    '<xdr:txBody><a:bodyPr/><a:lstStyle/>'
    '<a:p><a:r><a:rPr lang="en-US" b="1"/><a:t>Read </a:t></a:r><a:r><a:rPr lang="en-US" i="1"/>'
    '<a:t>this first</a:t></a:r></a:p>'
    '<a:p><a:r><a:rPr lang="en-US"/><a:t>Second line</a:t></a:r><a:br><a:rPr lang="en-US"/></a:br>'
    '<a:r><a:rPr lang="en-US"/><a:t>Third line</a:t></a:r></a:p>'
    '</xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>') % (XDR, A)
AUTHOR_COMMENT = ('<text><r><rPr><b/><sz val="9"/></rPr><t>Ann:</t></r>'
                  '<r><rPr><sz val="9"/></rPr><t xml:space="preserve">\nSum of all months</t></r></text>')


def rewrite_zip(path, changes, add=None):
    tmp = path + ".tmp"
    with zipfile.ZipFile(path) as src, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as dst:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename in changes:
                data = changes[item.filename](data.decode("utf-8")).encode("utf-8")
            dst.writestr(item, data)
        for name, text in (add or {}).items():
            dst.writestr(name, text)
    os.replace(tmp, path)


def make_limits(folder):
    # A validation title that its translation will take past 32 characters.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Form"
    ws["A1"] = "Name"
    rule = DataValidation(type="textLength", operator="lessThan", formula1="40")
    rule.promptTitle = "A title thirty characters long"
    rule.prompt = "Type a name"
    ws.add_data_validation(rule)
    rule.add("B1")
    wb.save(os.path.join(folder, "limits.xlsx"))


def make(folder):
    wb = openpyxl.Workbook()
    data = wb.active
    data.title = "Sales Data"
    data.append(["Month", "Amount"])
    for month, amount in (("Jan", 10), ("Feb", 20), ("Mar", 30)):
        data.append([month, amount])
    data.oddHeader.center.text = "Quarterly report"
    data.oddFooter.right.text = "Page &P of &N"
    data.print_area = "A1:B4"
    data.print_title_rows = "1:1"

    summary = wb.create_sheet("Summary")
    summary["A1"] = "Total"
    summary["A1"].comment = Comment("Sum of all months", "Ann")
    summary["B1"] = "=SUM('Sales Data'!B2:B4)"
    summary["B2"] = "='Sales Data'!B2*2"
    summary["B3"] = "=SUMIF('Sales Data'!A2:A4,\"Feb\",'Sales Data'!B2:B4)"
    summary["B4"] = "=INDIRECT(\"'Sales Data'!B3\")"
    summary["B5"] = "=SUM(Total)"
    summary["A6"] = "Go to data"
    summary["A6"].hyperlink = Hyperlink(ref="A6", location="'Sales Data'!A1", display="Go to data")
    summary["C1"] = "Yes"
    listed = DataValidation(type="list", formula1='"Yes,No,Maybe"', allow_blank=True)
    listed.promptTitle = "Answer"
    listed.prompt = "Choose an answer"
    listed.errorTitle = "Wrong answer"
    listed.error = "Pick one from the list"
    listed.showInputMessage = True
    listed.showErrorMessage = True
    summary.add_data_validation(listed)
    listed.add("C1:C5")
    months = DataValidation(type="list", formula1="='Sales Data'!$A$2:$A$4")
    summary.add_data_validation(months)
    months.add("D1:D5")
    summary.conditional_formatting.add("B1:B5", FormulaRule(formula=["B1>'Sales Data'!$B$2"]))
    wb.defined_names.append(openpyxl.workbook.defined_name.DefinedName("Total", attr_text="'Sales Data'!$B$2:$B$4"))

    chart = BarChart()
    chart.title = "Sales by month"
    chart.x_axis.title = "Month name"
    chart.y_axis.title = "Amount sold"
    chart.add_data(Reference(data, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    chart.set_categories(Reference(data, min_col=1, min_row=2, max_row=4))
    target = Series(Reference(data, min_col=2, min_row=2, max_row=4))
    target.tx = SeriesLabel(v="Target")
    chart.series.append(target)
    summary.add_chart(chart, "F8")

    hidden = wb.create_sheet("Notes")
    hidden["A1"] = "Hidden note"
    hidden.sheet_state = "hidden"
    path = os.path.join(folder, "refs.xlsx")
    wb.save(path)
    rewrite_zip(path, {
        "xl/drawings/drawing1.xml": lambda x: x.replace("</wsDr>", TEXT_BOX + "</wsDr>"),
        "xl/comments/comment1.xml": lambda x: x.replace("<text><t>Sum of all months</t></text>", AUTHOR_COMMENT)})


RICH = ('<si><r><rPr><b/><sz val="11"/></rPr><t xml:space="preserve">Total </t></r>'
        '<r><rPr><i/><sz val="11"/></rPr><t xml:space="preserve">for </t></r>'
        '<r><rPr><sz val="11"/><color rgb="FFFF0000"/></rPr><t>March</t></r></si>')


def make_literals(folder):
    # Formula literals beside texts that no cell holds: "Draft" is only a comment,
    # "Totals" only a sheet name; "Paid" is a cell's text.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Totals"
    ws["A1"] = "Paid"
    ws["A1"].comment = Comment("Draft", "Ann")
    ws["B1"] = '=IF(A1="Paid",1,0)'
    ws["B2"] = '=IF(A1="Draft",1,0)'
    ws["B3"] = '=IF(A1="Totals",1,0)'
    wb.save(os.path.join(folder, "literals.xlsx"))


def make_rich(folder):
    # openpyxl writes no formatted runs: the package gets a shared-string table
    # with one rich string (used by A1 and A2) and one plain string (B1).
    wb = openpyxl.Workbook()
    wb.active.title = "Rich"
    wb.active["C1"] = 1
    path = os.path.join(folder, "rich.xlsx")
    wb.save(path)
    cells = ('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1"><v>1</v></c></row>'
             '<row r="2"><c r="A2" t="s"><v>0</v></c></row>')
    table = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="%s" count="3" '
             'uniqueCount="2">%s<si><t>Plain</t></si></sst>' % (S, RICH))
    rewrite_zip(path, {
        "xl/worksheets/sheet1.xml": lambda x: re.sub(r"<sheetData>.*</sheetData>", "<sheetData>" + cells + "</sheetData>", x),
        "[Content_Types].xml": lambda x: x.replace("</Types>", '<Override PartName="/xl/sharedStrings.xml" ContentType='
                                                   '"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>'),
        "xl/_rels/workbook.xml.rels": lambda x: x.replace("</Relationships>", '<Relationship Id="rIdS" Type="http://schemas.'
                                                          'openxmlformats.org/officeDocument/2006/relationships/sharedStrings" '
                                                          'Target="sharedStrings.xml"/></Relationships>')},
                add={"xl/sharedStrings.xml": table})


def texts_of(node, ns_t):
    return "".join(t.text or "" for t in node.iter("{%s}t" % ns_t))


def dump(path):
    out = {"sheets": [], "defined": {}, "charts": [], "shapes": []}
    wb = openpyxl.load_workbook(path)
    for name in wb.defined_names.definedName:
        out["defined"][name.name] = name.attr_text
    for ws in wb.worksheets:
        sheet = {"title": ws.title, "state": ws.sheet_state, "cells": {}, "formulas": {},
                 "comments": {}, "hyperlinks": {}, "validations": [], "cf": [],
                 "header": ws.oddHeader.center.text, "footer": ws.oddFooter.right.text,
                 "print_area": ws.print_area, "print_titles": ws.print_title_rows}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                if cell.data_type == "f":
                    sheet["formulas"][cell.coordinate] = cell.value
                else:
                    sheet["cells"][cell.coordinate] = cell.value if isinstance(cell.value, str) else str(cell.value)
                if cell.comment:
                    sheet["comments"][cell.coordinate] = cell.comment.text
                if cell.hyperlink:
                    sheet["hyperlinks"][cell.coordinate] = cell.hyperlink.location
        for dv in ws.data_validations.dataValidation:
            sheet["validations"].append({"sqref": str(dv.sqref), "formula1": dv.formula1,
                                         "promptTitle": dv.promptTitle, "prompt": dv.prompt,
                                         "errorTitle": dv.errorTitle, "error": dv.error})
        for rng in ws.conditional_formatting:
            for rule in rng.rules:
                sheet["cf"] += list(rule.formula or [])
        out["sheets"].append(sheet)
    with zipfile.ZipFile(path) as z:
        out["strings"] = []
        if "xl/sharedStrings.xml" in z.namelist():
            for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("{%s}si" % S):
                runs = si.findall("{%s}r" % S)
                if not runs:
                    out["strings"].append(si.findtext("{%s}t" % S))
                    continue
                described = []
                for r in runs:
                    pr = r.find("{%s}rPr" % S)
                    marks = "".join(sorted(child.tag.split("}")[1] for child in pr)) if pr is not None else ""
                    described.append([r.findtext("{%s}t" % S), marks])
                out["strings"].append(described)
        for name in sorted(z.namelist()):
            if re.match(r"xl/charts/chart\d+\.xml$", name):
                root = ET.fromstring(z.read(name))
                out["charts"].append({
                    "titles": [texts_of(t, A) for t in root.iter("{%s}title" % C)],
                    "refs": [f.text for f in root.iter("{%s}f" % C)],
                    "literals": [v.text for tx in root.iter("{%s}tx" % C) for v in tx.findall("{%s}v" % C)]})
            elif re.match(r"xl/drawings/drawing\d+\.xml$", name):
                root = ET.fromstring(z.read(name))
                for sp in root.iter("{%s}sp" % XDR):
                    out["shapes"].append([["".join(r.findtext("{%s}t" % A) or "" for r in [run])
                                           for run in p.iter("{%s}r" % A)] for p in sp.iter("{%s}p" % A)])
    return out


def recalc(outdir, paths):
    profile = tempfile.mkdtemp(prefix="tavrello-lo-")
    try:
        user = os.path.join(profile, "user")
        os.makedirs(user)
        with open(os.path.join(user, "registrymodifications.xcu"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<oor:items xmlns:oor="http://openoffice.org/2001/registry" '
                    'xmlns:xs="http://www.w3.org/2001/XMLSchema" '
                    'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">\n'
                    '<item oor:path="/org.openoffice.Office.Calc/Formula/Load">'
                    '<prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item>\n'
                    '<item oor:path="/org.openoffice.Office.Calc/Formula/Load">'
                    '<prop oor:name="ODFRecalcMode" oor:op="fuse"><value>0</value></prop></item>\n'
                    '</oor:items>\n')
        env = dict(os.environ, HOME=profile)
        subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless",
                        "--norestore", "--convert-to", "xlsx:Calc MS Excel 2007 XML",
                        "--outdir", outdir] + paths, check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    result = {}
    for path in paths:
        formulas = openpyxl.load_workbook(path)
        values = openpyxl.load_workbook(os.path.join(outdir, os.path.basename(path)), data_only=True)
        book = {}
        for i, ws in enumerate(formulas.worksheets):
            vs = values.worksheets[i]
            book[str(i)] = {c.coordinate: repr(vs[c.coordinate].value)
                            for row in ws.iter_rows() for c in row if c.data_type == "f"}
        result[path] = book
    return result


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
        make_rich(sys.argv[2])
        make_limits(sys.argv[2])
        make_literals(sys.argv[2])
    elif sys.argv[1] == "dump":
        print(json.dumps(dump(sys.argv[2]), ensure_ascii=False))
    elif sys.argv[1] == "recalc":
        print(json.dumps(recalc(sys.argv[2], sys.argv[3:]), ensure_ascii=False))
