"""The benchmark's job done with openpyxl: open, rewrite every text constant, save."""
import sys
import warnings

warnings.simplefilter("ignore")
import openpyxl  # noqa: E402

source, target = sys.argv[1:3]
book = openpyxl.load_workbook(source)
changed = 0
for sheet in book.worksheets:
    for row in sheet.iter_rows():
        for cell in row:
            if cell.data_type == "s" and isinstance(cell.value, str):
                cell.value = cell.value + " [th]"
                changed += 1
book.save(target)
print(changed)
with open("/proc/self/status") as status:
    for line in status:
        if line.startswith("VmHWM:"):
            print("peak-kb", line.split()[1])
