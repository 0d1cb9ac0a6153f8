#!/usr/bin/python3
"""Makes the sample workbooks shipped in resources/Samples: the ones a new user tries
first. Run with Debian's Python and openpyxl:

    /usr/bin/python3 scripts/make-samples.py

Each workbook holds the kinds of cells the program meets in real files: text to
translate next to numbers, dates and formulas that must stay as they are, a table
whose header names follow their translations, a chart, Thai text, two sheets.
"""
import datetime
import os

from openpyxl import Workbook
from openpyxl.chart import BarChart, Reference
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.worksheet.table import Table, TableStyleInfo

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "Samples")
FIXED_TIME = datetime.datetime(2024, 1, 15, 9, 0, 0)

TITLE = Font(name="Arial", size=14, bold=True, color="215A9B")
BOLD = Font(name="Arial", bold=True)
HEAD_FILL = PatternFill("solid", fgColor="DBE7F5")
THIN = Side(style="thin", color="A9B7C9")
BOX = Border(top=THIN, bottom=THIN, left=THIN, right=THIN)
MONEY = '#,##0.00'


def new_workbook():
    wb = Workbook()
    wb.properties.creator = "Tavrello samples"
    wb.properties.created = FIXED_TIME
    wb.properties.modified = FIXED_TIME
    return wb


def save(wb, name):
    wb.save(os.path.join(OUT, name))


def invoice():
    wb = new_workbook()
    ws = wb.active
    ws.title = "Invoice"
    ws["A1"] = "Bright Harbour Trading Co., Ltd."
    ws["A1"].font = TITLE
    ws["A2"] = "88 Riverside Road, Bangkok 10120"
    ws["A3"] = "Phone: +66 2 555 0142"
    ws["E1"] = "INVOICE"
    ws["E1"].font = TITLE
    ws["D3"], ws["E3"] = "Invoice No.", "INV-2024-0117"
    ws["D4"], ws["E4"] = "Date", datetime.date(2024, 1, 15)
    ws["E4"].number_format = "dd mmm yyyy"
    ws["D5"], ws["E5"] = "Due date", "=E4+30"
    ws["E5"].number_format = "dd mmm yyyy"
    ws["A5"] = "Bill to:"
    ws["A5"].font = BOLD
    ws["A6"] = "Green Valley Restaurant"
    ws["A7"] = "12 Market Street, Chiang Mai"

    headers = ["Description", "Unit", "Quantity", "Unit price", "Amount"]
    for col, text in enumerate(headers, start=1):
        cell = ws.cell(row=9, column=col, value=text)
        cell.font, cell.fill, cell.border = BOLD, HEAD_FILL, BOX
    items = [
        ("Stainless steel cooking pot, 30 cm", "piece", 4, 1250.00),
        ("Chef's knife with wooden handle", "piece", 6, 890.00),
        ("Cotton kitchen towels, pack of ten", "pack", 10, 215.50),
        ("Delivery and installation", "trip", 1, 600.00),
        ("Cutting board made from rubber wood", "piece", 5, 340.00),
    ]
    for i, (desc, unit, qty, price) in enumerate(items):
        r = 10 + i
        ws.cell(row=r, column=1, value=desc)
        ws.cell(row=r, column=2, value=unit)
        ws.cell(row=r, column=3, value=qty)
        ws.cell(row=r, column=4, value=price).number_format = MONEY
        ws.cell(row=r, column=5, value=f"=C{r}*D{r}").number_format = MONEY
        for c in range(1, 6):
            ws.cell(row=r, column=c).border = BOX
    last = 9 + len(items)
    ws.cell(row=last + 2, column=4, value="Subtotal")
    ws.cell(row=last + 2, column=5, value=f"=SUM(E10:E{last})").number_format = MONEY
    ws.cell(row=last + 3, column=4, value="VAT 7%")
    ws.cell(row=last + 3, column=5, value=f"=ROUND(E{last + 2}*7%,2)").number_format = MONEY
    ws.cell(row=last + 4, column=4, value="Total due").font = BOLD
    total = ws.cell(row=last + 4, column=5, value=f"=E{last + 2}+E{last + 3}")
    total.number_format, total.font = MONEY, BOLD
    ws.cell(row=last + 6, column=1, value="Payment terms: please pay within 30 days by bank transfer.")
    ws.cell(row=last + 7, column=1, value="Thank you for your business!")
    ws.column_dimensions["A"].width = 40
    ws.column_dimensions["B"].width = 9
    ws.column_dimensions["C"].width = 10
    ws.column_dimensions["D"].width = 13
    ws.column_dimensions["E"].width = 15
    save(wb, "Invoice (English).xlsx")


def product_list():
    wb = new_workbook()
    ws = wb.active
    ws.title = "Products"
    rows = [
        ("Product", "Category", "Description", "Price", "In stock"),
        ("Jasmine rice 5 kg", "Groceries", "Fragrant long-grain rice from Surin", 235, 120),
        ("Coconut milk 400 ml", "Groceries", "Rich and creamy, for curries and desserts", 39, 340),
        ("Green curry paste", "Groceries", "Made with fresh chillies and lemongrass", 45, 95),
        ("Bamboo steamer", "Kitchenware", "Two tiers, 26 cm, with lid", 320, 18),
        ("Mortar and pestle", "Kitchenware", "Granite, for pounding spices", 590, 12),
        ("Silk scarf", "Gifts", "Hand-woven, indigo dyed", 850, 25),
        ("Elephant key ring", "Gifts", "Carved teak wood", 79, 210),
    ]
    for row in rows:
        ws.append(row)
    table = Table(displayName="Products", ref=f"A1:E{len(rows)}")
    table.tableStyleInfo = TableStyleInfo(name="TableStyleMedium2", showRowStripes=True)
    ws.add_table(table)
    for r in range(2, len(rows) + 1):
        ws.cell(row=r, column=4).number_format = MONEY
    ws.column_dimensions["A"].width = 22
    ws.column_dimensions["B"].width = 14
    ws.column_dimensions["C"].width = 42
    ws.column_dimensions["D"].width = 10
    ws.column_dimensions["E"].width = 10

    chart = BarChart()
    chart.title = "Items in stock"
    chart.y_axis.title = "Units"
    chart.x_axis.title = "Product"
    data = Reference(ws, min_col=5, min_row=1, max_row=len(rows))
    cats = Reference(ws, min_col=1, min_row=2, max_row=len(rows))
    chart.add_data(data, titles_from_data=True)
    chart.set_categories(cats)
    chart.width, chart.height = 18, 8
    ws.add_chart(chart, "G2")
    save(wb, "Product List (English).xlsx")


def thai_price_list():
    wb = new_workbook()
    ws = wb.active
    ws.title = "รายการราคา"
    ws["A1"] = "ร้านกาแฟบ้านสวน"
    ws["A1"].font = TITLE
    ws["A2"] = "รายการราคาเครื่องดื่มและขนม"
    ws["A3"] = "ราคารวมภาษีมูลค่าเพิ่มแล้ว"
    heads = ["รายการ", "ขนาด", "ราคา (บาท)", "หมายเหตุ"]
    for col, text in enumerate(heads, start=1):
        cell = ws.cell(row=5, column=col, value=text)
        cell.font, cell.fill, cell.border = BOLD, HEAD_FILL, BOX
    items = [
        ("กาแฟเย็น", "แก้วใหญ่", 55, "หวานน้อยได้"),
        ("ชาไทยเย็น", "แก้วใหญ่", 50, "เมนูขายดี"),
        ("ชาเขียวนม", "แก้วกลาง", 45, None),
        ("น้ำมะพร้าวสด", "ลูก", 40, "จากสวนของเราเอง"),
        ("ขนมปังปิ้งสังขยา", "จาน", 35, None),
        ("ข้าวเหนียวมะม่วง", "จาน", 80, "มีเฉพาะฤดูมะม่วง"),
    ]
    for i, (name, size, price, note) in enumerate(items):
        r = 6 + i
        ws.cell(row=r, column=1, value=name)
        ws.cell(row=r, column=2, value=size)
        ws.cell(row=r, column=3, value=price)
        ws.cell(row=r, column=4, value=note)
        for c in range(1, 5):
            ws.cell(row=r, column=c).border = BOX
    r = 7 + len(items)
    ws.cell(row=r, column=1, value="ราคาเฉลี่ย")
    ws.cell(row=r, column=3, value=f"=ROUND(AVERAGE(C6:C{5 + len(items)}),0)")
    ws.cell(row=r + 2, column=1, value="เปิดทุกวัน เวลา 07:00 - 18:00 น.")
    ws.column_dimensions["A"].width = 24
    ws.column_dimensions["B"].width = 12
    ws.column_dimensions["C"].width = 12
    ws.column_dimensions["D"].width = 24
    save(wb, "Price List (Thai).xlsx")


def mixed_two_sheets():
    wb = new_workbook()
    agenda = wb.active
    agenda.title = "Agenda"
    agenda["A1"] = "Quarterly team meeting"
    agenda["A1"].font = TITLE
    agenda["A2"] = datetime.datetime(2024, 2, 5, 9, 30)
    agenda["A2"].number_format = "dddd, d mmmm yyyy h:mm"
    for col, text in enumerate(["Time", "Topic", "Speaker", "Minutes"], start=1):
        cell = agenda.cell(row=4, column=col, value=text)
        cell.font, cell.fill = BOLD, HEAD_FILL
    topics = [
        ("09:30", "Welcome and review of last quarter", "Somchai", 15),
        ("09:45", "Sales results and new customers", "Emily", 30),
        ("10:15", "Coffee break", None, 15),
        ("10:30", "Plans for the new branch in Phuket", "Niran", 40),
        ("11:10", "Questions and closing", "Somchai", 20),
    ]
    for i, row in enumerate(topics):
        for c, v in enumerate(row, start=1):
            agenda.cell(row=5 + i, column=c, value=v)
    end = 4 + len(topics)
    agenda.cell(row=end + 1, column=2, value="Total minutes")
    agenda.cell(row=end + 1, column=4, value=f"=SUM(D5:D{end})")
    agenda.column_dimensions["B"].width = 42
    agenda.column_dimensions["C"].width = 12

    notes = wb.create_sheet("บันทึก")
    notes["A1"] = "บันทึกการประชุม"
    notes["A1"].font = TITLE
    lines = [
        "ยอดขายไตรมาสที่แล้วเพิ่มขึ้นร้อยละสิบสอง",
        "ลูกค้าใหม่ส่วนใหญ่มาจากการแนะนำของลูกค้าเดิม",
        "สาขาใหม่ที่ภูเก็ตจะเปิดในเดือนมิถุนายน",
        "ทุกคนช่วยส่งความคิดเห็นภายในวันศุกร์นี้",
    ]
    for i, text in enumerate(lines):
        notes.cell(row=3 + i, column=1, value=f"{i + 1}.")
        notes.cell(row=3 + i, column=2, value=text)
    notes.cell(row=8, column=1, value="Next meeting:")
    notes.cell(row=8, column=2, value=datetime.date(2024, 5, 6)).number_format = "d mmm yyyy"
    notes.column_dimensions["B"].width = 52
    save(wb, "Meeting Notes (Mixed).xlsx")


def main():
    os.makedirs(OUT, exist_ok=True)
    invoice()
    product_list()
    thai_price_list()
    mixed_two_sheets()


if __name__ == "__main__":
    main()
