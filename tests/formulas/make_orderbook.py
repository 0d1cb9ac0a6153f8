#!/usr/bin/python3
"""Writes the order book the formula tests translate: a table of orders, a report
sheet whose formulas compare with, look up and count the order texts through every
kind of function a workbook uses for that, a pivot table over the orders with a page
filter, a chart of the orders, defined names, validation and conditional formats.
Written part by part (as the spreadsheet application lays them out) so that it holds
what a program that only writes cells cannot: cached results, a pivot cache with its
records, a chart's string caches.

usage: make_orderbook.py OUT.xlsx [--calculated-field]
With --calculated-field the pivot cache also holds a calculated field whose formula
names the fields "Amount" and "Qty".
"""
import sys
import zipfile
from xml.sax.saxutils import escape

ORDERS = [  # Product, Status, Amount, Qty
    ("Apple", "Paid", 120, 3),
    ("Pear", "Open", 80, 2),
    ("Apple", "Open", 50, 1),
    ("Banana", "Paid", 70, 4),
    ("Pear", "Paid", 30, 5),
]
HEADERS = ["Product", "Status", "Amount", "Qty", "Paid Amount"]

# (label, formula, cached value); a str cache is written as a text result.
REPORT = [
    ("Paid if", 'IF(Orders!B2="Paid",Orders!C2,0)', 120),
    ("Count paid", 'COUNTIF(Orders!B2:B6,"Paid")', 3),
    ("Count paid, lower case", 'COUNTIF(Orders!B2:B6,"paid")', 3),
    ("Apple sum", 'SUMIFS(Orders!C2:C6,Orders!A2:A6,"Apple")', 170),
    ("Open count", 'SUMPRODUCT(--(Orders!B2:B6="Open"))', 2),
    ("Not open sum", 'SUMIF(Orders!B2:B6,"<>Open",Orders!C2:C6)', 220),
    ("Pear average", 'AVERAGEIF(Orders!A2:A6,"Pear",Orders!C2:C6)', 55),
    ("Apple paid count", 'COUNTIFS(Orders!A2:A6,"Apple",Orders!B2:B6,"=Paid")', 1),
    ("Paid average", 'AVERAGEIFS(Orders!C2:C6,Orders!B2:B6,"Paid")', 220 / 3),
    ("Banana row", 'MATCH("Banana",Orders!A2:A6,0)', 4),
    ("Pear amount", 'VLOOKUP("Pear",Orders!A2:C6,3,FALSE)', 80),
    ("Amount of first", 'HLOOKUP("Amount",Orders!A1:D6,2,FALSE)', 120),
    ("Banana amount", '_xlfn.XLOOKUP("Banana",Orders!A2:A6,Orders!C2:C6)', 70),
    ("Paid filter sum", 'SUM(_xlfn._xlws.FILTER(Orders!C2:C6,Orders!B2:B6="Paid"))', 220),
    ("Pear pattern", 'COUNTIF(Orders!A2:A6,"Pear*")', 2),
    ("Format length", 'LEN(TEXT(Orders!C2,"0.00"))', 6),
    ("Indirect rows", 'ROWS(INDIRECT("Orders!A1:A3"))', 3),
    ("Cell row", 'CELL("row",Orders!A5)', 5),
    ("Search paid", 'IF(ISNUMBER(SEARCH("Paid",Orders!B2)),1,0)', 1),
    ("Header column", 'MATCH("Amount",Orders!A1:D1,0)', 3),
    ("Product of tests", 'SUMPRODUCT((Orders!A2:A6="Apple")*(Orders!B2:B6="Paid")*Orders!C2:C6)', 120),
    ("Named literal", "COUNTIF(Orders!B2:B6,StatusPaid)", 3),
    ("Named formula", "OpenCount", 2),
    ("Array constant", 'SUM(COUNTIF(Orders!B2:B6,{"Paid","Open"}))', 5),
    ("Table total", "SUM(Sales[Amount])", 350),
    ("Table paid", "SUM(Sales[Paid Amount])", 220),
    ("Pivot paid", 'GETPIVOTDATA("Amount",Pivot!$A$3,"Status","Paid")', 120),
    ("Choose text", 'IF(CHOOSE(2,"Open","Paid")="Paid",1,0)', 1),
    ("Exact", 'IF(EXACT(Orders!B2,"Paid"),1,0)', 1),
    # Cached text results.
    ("First product", "Orders!A2", "Apple"),
    ("First status", 'IF(Orders!B2="Paid","Paid","Open")', "Paid"),
    ("Upper", "UPPER(Orders!A2)", "APPLE"),
    ("Joined", '"Total "&Orders!A2', "Total Apple"),
]


class Strings:
    def __init__(self):
        self.items = []
        self.index = {}

    def __call__(self, text):
        if text not in self.index:
            self.index[text] = len(self.items)
            self.items.append(text)
        return self.index[text]

    def xml(self):
        sis = "".join(f"<si><t>{escape(t)}</t></si>" for t in self.items)
        return (
            '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            f'count="{len(self.items)}" uniqueCount="{len(self.items)}">{sis}</sst>'
        )


MAIN = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" ' \
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def col(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def text_cell(ref, sst, text):
    return f'<c r="{ref}" t="s"><v>{sst(text)}</v></c>'


def num_cell(ref, value):
    return f'<c r="{ref}"><v>{value}</v></c>'


def formula_cell(ref, formula, cached):
    if isinstance(cached, str):
        return f'<c r="{ref}" t="str"><f>{escape(formula)}</f><v>{escape(cached)}</v></c>'
    return f'<c r="{ref}"><f>{escape(formula)}</f><v>{cached}</v></c>'


def sheet(rows, extra_before="", extra_after="", cols=""):
    body = "".join(f'<row r="{r}">{"".join(cells)}</row>' for r, cells in rows)
    return (HEAD + f"<worksheet {MAIN}>{cols}<sheetData>{body}</sheetData>"
            f"{extra_before}{extra_after}</worksheet>")


def orders_sheet(sst):
    rows = [(1, [text_cell(f"{col(i + 1)}1", sst, h) for i, h in enumerate(HEADERS)])]
    for r, (product, status, amount, qty) in enumerate(ORDERS, start=2):
        paid = amount if status == "Paid" else 0
        rows.append((r, [
            text_cell(f"A{r}", sst, product), text_cell(f"B{r}", sst, status),
            num_cell(f"C{r}", amount), num_cell(f"D{r}", qty),
            formula_cell(f"E{r}", "IF(Sales[[#This Row],[Status]]=\"Paid\",Sales[[#This Row],[Amount]],0)", paid),
        ]))
    cf = ('<conditionalFormatting sqref="B2:B6">'
          '<cfRule type="expression" priority="1"><formula>$B2="Paid"</formula></cfRule>'
          '<cfRule type="containsText" operator="containsText" text="Open" priority="2">'
          '<formula>NOT(ISERROR(SEARCH("Open",B2)))</formula></cfRule></conditionalFormatting>')
    dv = ('<dataValidations count="2">'
          '<dataValidation type="custom" allowBlank="1" sqref="B2:B6">'
          '<formula1>OR(B2="Paid",B2="Open")</formula1></dataValidation>'
          '<dataValidation type="list" allowBlank="1" sqref="A2:A6">'
          '<formula1>"Apple,Pear,Banana"</formula1></dataValidation></dataValidations>')
    tail = '<drawing r:id="rId1"/><tableParts count="1"><tablePart r:id="rId2"/></tableParts>'
    return sheet(rows, cf + dv, tail)


def report_sheet(sst):
    rows = []
    for r, (label, formula, cached) in enumerate(REPORT, start=1):
        rows.append((r, [text_cell(f"A{r}", sst, label), formula_cell(f"B{r}", formula, cached)]))
    return sheet(rows)


def pivot_sheet(sst):
    rows = [
        (1, [text_cell("A1", sst, "Product"), text_cell("B1", sst, "Apple")]),
        (3, [text_cell("A3", sst, "Row Labels"), text_cell("B3", sst, "Sum of Amount")]),
        (4, [text_cell("A4", sst, "Open"), num_cell("B4", 50)]),
        (5, [text_cell("A5", sst, "Paid"), num_cell("B5", 120)]),
        (6, [text_cell("A6", sst, "Grand Total"), num_cell("B6", 170)]),
    ]
    return sheet(rows)


def pivot_cache(calculated=False):
    products = ["Apple", "Pear", "Banana"]
    statuses = ["Paid", "Open"]
    fields = (
        '<cacheField name="Product" numFmtId="0"><sharedItems count="3">'
        + "".join(f'<s v="{p}"/>' for p in products) + "</sharedItems></cacheField>"
        '<cacheField name="Status" numFmtId="0"><sharedItems count="2">'
        + "".join(f'<s v="{s}"/>' for s in statuses) + "</sharedItems></cacheField>"
        '<cacheField name="Amount" numFmtId="0"><sharedItems containsSemiMixedTypes="0" '
        'containsString="0" containsNumber="1" containsInteger="1" minValue="30" maxValue="120"/>'
        "</cacheField>"
        '<cacheField name="Qty" numFmtId="0"><sharedItems containsSemiMixedTypes="0" '
        'containsString="0" containsNumber="1" containsInteger="1" minValue="1" maxValue="5"/>'
        "</cacheField>"
        '<cacheField name="Paid Amount" numFmtId="0"><sharedItems containsSemiMixedTypes="0" '
        'containsString="0" containsNumber="1" containsInteger="1" minValue="0" maxValue="120"/>'
        "</cacheField>")
    count = 5
    if calculated:
        fields += ('<cacheField name="Unit" numFmtId="0" formula="Amount/Qty" databaseField="0"/>')
        count = 6
    definition = (
        HEAD + f'<pivotCacheDefinition {MAIN} r:id="rId1" refreshedBy="Tavrello tests" '
        'refreshedVersion="6" createdVersion="6" minRefreshableVersion="3" recordCount="5">'
        '<cacheSource type="worksheet"><worksheetSource ref="A1:E6" sheet="Orders"/></cacheSource>'
        f'<cacheFields count="{count}">{fields}</cacheFields></pivotCacheDefinition>')
    records = "".join(
        f'<r><x v="{products.index(p)}"/><x v="{statuses.index(s)}"/><n v="{a}"/><n v="{q}"/>'
        f'<n v="{a if s == "Paid" else 0}"/></r>' for p, s, a, q in ORDERS)
    records = (HEAD + f'<pivotCacheRecords {MAIN} count="5">{records}</pivotCacheRecords>')
    return definition, records


def pivot_table(calculated=False):
    return (
        HEAD + f'<pivotTableDefinition {MAIN.split(" ")[0]} name="OrdersPivot" cacheId="1" '
        'applyNumberFormats="0" applyBorderFormats="0" applyFontFormats="0" '
        'applyPatternFormats="0" applyAlignmentFormats="0" applyWidthHeightFormats="1" '
        'dataCaption="Values" updatedVersion="6" minRefreshableVersion="3" useAutoFormatting="1" '
        'itemPrintTitles="1" createdVersion="6" indent="0" outline="1" outlineData="1" '
        'multipleFieldFilters="0">'
        '<location ref="A3:B6" firstHeaderRow="1" firstDataRow="1" firstDataCol="1" '
        'rowPageCount="1" colPageCount="1"/>'
        f'<pivotFields count="{6 if calculated else 5}">'
        '<pivotField axis="axisPage" showAll="0"><items count="4"><item x="0"/><item x="1"/>'
        '<item x="2"/><item t="default"/></items></pivotField>'
        '<pivotField axis="axisRow" showAll="0"><items count="3"><item x="1"/><item x="0"/>'
        '<item t="default"/></items></pivotField>'
        '<pivotField dataField="1" showAll="0"/>'
        '<pivotField showAll="0"/>'
        '<pivotField showAll="0"/>'
        + ('<pivotField dragToRow="0" dragToCol="0" dragToPage="0" showAll="0" '
           'defaultSubtotal="0"/>' if calculated else '')
        + '</pivotFields>'
        '<rowFields count="1"><field x="1"/></rowFields>'
        '<rowItems count="3"><i><x/></i><i><x v="1"/></i><i t="grand"><x/></i></rowItems>'
        '<colItems count="1"><i/></colItems>'
        '<pageFields count="1"><pageField fld="0" item="0" hier="-1"/></pageFields>'
        '<dataFields count="1"><dataField name="Sum of Amount" fld="2" baseField="0" '
        'baseItem="0"/></dataFields>'
        '<pivotTableStyleInfo name="PivotStyleLight16" showRowHeaders="1" showColHeaders="1" '
        'showRowStripes="0" showColStripes="0" showLastColumn="1"/>'
        '</pivotTableDefinition>')


def chart():
    c = 'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" ' \
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' \
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    cats = "".join(f'<c:pt idx="{i}"><c:v>{p}</c:v></c:pt>' for i, (p, _, _, _) in enumerate(ORDERS))
    vals = "".join(f'<c:pt idx="{i}"><c:v>{a}</c:v></c:pt>' for i, (_, _, a, _) in enumerate(ORDERS))
    return (
        HEAD + f"<c:chartSpace {c}><c:chart><c:plotArea><c:layout/>"
        '<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/><c:varyColors val="0"/>'
        '<c:ser><c:idx val="0"/><c:order val="0"/>'
        '<c:tx><c:strRef><c:f>Orders!$C$1</c:f><c:strCache><c:ptCount val="1"/>'
        '<c:pt idx="0"><c:v>Amount</c:v></c:pt></c:strCache></c:strRef></c:tx>'
        '<c:cat><c:strRef><c:f>Orders!$A$2:$A$6</c:f><c:strCache><c:ptCount val="5"/>'
        f"{cats}</c:strCache></c:strRef></c:cat>"
        '<c:val><c:numRef><c:f>Orders!$C$2:$C$6</c:f><c:numCache><c:formatCode>General'
        f'</c:formatCode><c:ptCount val="5"/>{vals}</c:numCache></c:numRef></c:val></c:ser>'
        '<c:axId val="1"/><c:axId val="2"/></c:barChart>'
        '<c:catAx><c:axId val="1"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="b"/><c:crossAx val="2"/></c:catAx>'
        '<c:valAx><c:axId val="2"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="l"/><c:crossAx val="1"/></c:valAx>'
        "</c:plotArea></c:chart></c:chartSpace>")


def drawing():
    return (
        HEAD + '<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main">'
        '<xdr:twoCellAnchor><xdr:from><xdr:col>6</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>'
        '<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>12</xdr:col><xdr:colOff>0</xdr:colOff>'
        '<xdr:row>15</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to>'
        '<xdr:graphicFrame macro=""><xdr:nvGraphicFramePr><xdr:cNvPr id="2" name="Chart 1"/>'
        '<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x="0" y="0"/>'
        '<a:ext cx="0" cy="0"/></xdr:xfrm><a:graphic><a:graphicData '
        'uri="http://schemas.openxmlformats.org/drawingml/2006/chart">'
        '<c:chart xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
        'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" r:id="rId1"/>'
        "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>"
        "</xdr:wsDr>")


def table():
    cols = "".join(
        f'<tableColumn id="{i + 1}" name="{h}"/>' for i, h in enumerate(HEADERS[:4])) + (
        '<tableColumn id="5" name="Paid Amount"><calculatedColumnFormula>'
        'IF(Sales[[#This Row],[Status]]="Paid",Sales[[#This Row],[Amount]],0)'
        "</calculatedColumnFormula></tableColumn>")
    return (HEAD + f'<table {MAIN.split(" ")[0]} id="1" name="Sales" displayName="Sales" '
            f'ref="A1:E6" totalsRowShown="0"><autoFilter ref="A1:E6"/>'
            f'<tableColumns count="5">{cols}</tableColumns>'
            '<tableStyleInfo name="TableStyleMedium2" showFirstColumn="0" showLastColumn="0" '
            'showRowStripes="1" showColumnStripes="0"/></table>')


def rels(items):
    body = "".join(
        f'<Relationship Id="{i}" Type="http://schemas.openxmlformats.org/{t}" Target="{target}"/>'
        for i, t, target in items)
    return (HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f"{body}</Relationships>")


OD = "officeDocument/2006/relationships/"


def main(out, calculated=False):
    sst = Strings()
    orders = orders_sheet(sst)
    report = report_sheet(sst)
    pivot = pivot_sheet(sst)
    definition, records = pivot_cache(calculated)
    types = {
        "/xl/workbook.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
        "/xl/worksheets/sheet1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
        "/xl/worksheets/sheet2.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
        "/xl/worksheets/sheet3.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml",
        "/xl/sharedStrings.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml",
        "/xl/styles.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml",
        "/xl/tables/table1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml",
        "/xl/drawings/drawing1.xml": "application/vnd.openxmlformats-officedocument.drawing+xml",
        "/xl/charts/chart1.xml": "application/vnd.openxmlformats-officedocument.drawingml.chart+xml",
        "/xl/pivotTables/pivotTable1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotTable+xml",
        "/xl/pivotCache/pivotCacheDefinition1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheDefinition+xml",
        "/xl/pivotCache/pivotCacheRecords1.xml": "application/vnd.openxmlformats-officedocument.spreadsheetml.pivotCacheRecords+xml",
    }
    content_types = (
        HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        + "".join(f'<Override PartName="{p}" ContentType="{t}"/>' for p, t in types.items())
        + "</Types>")
    workbook = (
        HEAD + f"<workbook {MAIN}><bookViews><workbookView/></bookViews><sheets>"
        '<sheet name="Orders" sheetId="1" r:id="rId1"/>'
        '<sheet name="Report" sheetId="2" r:id="rId2"/>'
        '<sheet name="Pivot" sheetId="3" r:id="rId3"/></sheets>'
        '<definedNames><definedName name="OpenCount">COUNTIF(Orders!$B$2:$B$6,"Open")</definedName>'
        '<definedName name="StatusPaid">"Paid"</definedName></definedNames>'
        '<calcPr calcId="191029"/>'
        '<pivotCaches><pivotCache cacheId="1" r:id="rId6"/></pivotCaches></workbook>')
    styles = (HEAD + '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
              '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
              '<fills count="2"><fill><patternFill patternType="none"/></fill>'
              '<fill><patternFill patternType="gray125"/></fill></fills>'
              '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>'
              '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
              "</styleSheet>")
    parts = {
        "[Content_Types].xml": content_types,
        "_rels/.rels": rels([("rId1", OD + "officeDocument", "xl/workbook.xml")]),
        "xl/workbook.xml": workbook,
        "xl/_rels/workbook.xml.rels": rels([
            ("rId1", OD + "worksheet", "worksheets/sheet1.xml"),
            ("rId2", OD + "worksheet", "worksheets/sheet2.xml"),
            ("rId3", OD + "worksheet", "worksheets/sheet3.xml"),
            ("rId4", OD + "sharedStrings", "sharedStrings.xml"),
            ("rId5", OD + "styles", "styles.xml"),
            ("rId6", OD + "pivotCacheDefinition", "pivotCache/pivotCacheDefinition1.xml"),
        ]),
        "xl/worksheets/sheet1.xml": orders,
        "xl/worksheets/sheet2.xml": report,
        "xl/worksheets/sheet3.xml": pivot,
        "xl/worksheets/_rels/sheet1.xml.rels": rels([
            ("rId1", OD + "drawing", "../drawings/drawing1.xml"),
            ("rId2", OD + "table", "../tables/table1.xml"),
        ]),
        "xl/worksheets/_rels/sheet3.xml.rels": rels([
            ("rId1", OD + "pivotTable", "../pivotTables/pivotTable1.xml")]),
        "xl/pivotTables/pivotTable1.xml": pivot_table(calculated),
        "xl/pivotTables/_rels/pivotTable1.xml.rels": rels([
            ("rId1", OD + "pivotCacheDefinition", "../pivotCache/pivotCacheDefinition1.xml")]),
        "xl/pivotCache/pivotCacheDefinition1.xml": definition,
        "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels": rels([
            ("rId1", OD + "pivotCacheRecords", "pivotCacheRecords1.xml")]),
        "xl/pivotCache/pivotCacheRecords1.xml": records,
        "xl/tables/table1.xml": table(),
        "xl/drawings/drawing1.xml": drawing(),
        "xl/drawings/_rels/drawing1.xml.rels": rels([("rId1", OD + "chart", "../charts/chart1.xml")]),
        "xl/charts/chart1.xml": chart(),
        "xl/sharedStrings.xml": sst.xml(),
        "xl/styles.xml": styles,
    }
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


if __name__ == "__main__":
    main(sys.argv[1], "--calculated-field" in sys.argv[2:])
