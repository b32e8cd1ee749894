#!/usr/bin/python3
"""Prints what a reader of a workbook sees, one sheet after another, in a
stable text form that tests compare: sheet order, the active sheet, grid
lines, frozen panes, column widths, row heights, and per row the cell values
(formulas as written; a merged range under its range, empty or not) and the
runs of cell styles. A style
is named after the one of the document's seven styles it matches in every
attribute (font, fill, border, alignment); any other style is spelt out.

usage: dump_workbook.py BOOK.xlsx
"""

import sys

import openpyxl
from openpyxl.utils import get_column_letter
from openpyxl.worksheet import _reader


def keep_merged_cells(self):
    """openpyxl replaces the cells a merged range covers with stand-ins that
    carry only the range's outer border; keep the stored cells instead, so
    that the styles written into every cell of a range can be checked."""
    from openpyxl.worksheet.cell_range import MultiCellRange
    from openpyxl.worksheet.merge import MergedCellRange

    if not self.parser.merged_cells:
        return
    ranges = [MergedCellRange(self.ws, cr.ref) for cr in self.parser.merged_cells.mergeCell]
    self.ws.merged_cells = MultiCellRange(ranges)


_reader.WorksheetReader.bind_merged_cells = keep_merged_cells


def rgb(color):
    if color is None or color.type != "rgb" or color.rgb is None:
        return None
    return color.rgb[-6:].upper()


THIN = (("thin", "000000"),) * 4


def signature(cell):
    font, fill, border, align = cell.font, cell.fill, cell.border, cell.alignment
    sides = tuple((side.style, rgb(side.color)) for side in (border.left, border.right, border.top, border.bottom))
    return (
        font.name,
        float(font.sz) if font.sz is not None else None,
        bool(font.b),
        rgb(font.color),
        font.u,
        rgb(fill.fgColor) if fill.fill_type == "solid" else None,
        sides,
        align.horizontal,
        align.vertical,
        bool(align.wrap_text),
    )


NO_BORDER = ((None, None),) * 4
STYLES = {
    ("Meiryo", 12.0, True, None, None, None, NO_BORDER, None, "center", False): "title",
    ("Meiryo", 9.0, True, "FFFFFF", None, "4472C4", THIN, "center", "center", True): "header",
    ("Meiryo", 9.0, True, None, None, "D6DCE4", THIN, "center", "center", True): "headerSub",
    ("Meiryo", 9.0, False, None, None, None, THIN, None, "center", True): "cell",
    ("Meiryo", 9.0, False, None, None, None, THIN, "center", "center", False): "cellCenter",
    ("Meiryo", 9.0, False, "0563C1", "single", None, THIN, None, "center", False): "link",
    ("Meiryo", 9.0, False, "0563C1", "single", None, NO_BORDER, None, "center", False): "linkNoBorder",
}


def style_name(cell):
    if not cell.has_style:
        return None
    sig = signature(cell)
    return STYLES.get(sig, repr(sig))


def runs(items):
    """Groups (key, value) pairs with consecutive integer keys and equal
    values into (first, last, value)."""
    out = []
    for key, value in items:
        if out and out[-1][1] == key - 1 and out[-1][2] == value:
            out[-1] = (out[-1][0], key, value)
        else:
            out.append((key, key, value))
    return out


def col_range(first, last):
    a, b = get_column_letter(first), get_column_letter(last)
    return a if a == b else f"{a}:{b}"


def row_range(first, last):
    return str(first) if first == last else f"{first}:{last}"


def number(value):
    return repr(value) if not float(value).is_integer() else str(int(value))


def value_text(value):
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return number(value)
    return repr(value)


def dump_sheet(ws):
    lines = []
    view = ws.sheet_view
    lines.append(f"  gridlines: {'shown' if view.showGridLines in (None, True) else 'hidden'}")
    pane = view.pane
    if pane is None:
        lines.append("  panes: none")
    else:
        lines.append(
            f"  panes: {pane.state} xSplit={number(pane.xSplit or 0)} ySplit={number(pane.ySplit or 0)} "
            f"topLeft={pane.topLeftCell} active={pane.activePane}"
        )
    widths = []
    for dim in ws.column_dimensions.values():
        if dim.width is not None and dim.customWidth:
            for col in range(dim.min, dim.max + 1):
                widths.append((col, dim.width))
    widths.sort()
    lines.append("  widths: " + " ".join(f"{col_range(a, b)}={number(w)}" for a, b, w in runs(widths)))
    heights = sorted((r, d.height) for r, d in ws.row_dimensions.items() if d.height is not None)
    lines.append("  heights: " + " ".join(f"{row_range(a, b)}={number(h)}" for a, b, h in runs(heights)))
    # A merged range is shown where its first cell is: "A1:AR2='title'".
    merged = {(m.min_row, m.min_col): m.coord for m in ws.merged_cells.ranges}
    for row in ws.iter_rows():
        values = []
        styles = []
        for cell in row:
            key = merged.get((cell.row, cell.column))
            if key is not None or (cell.value is not None and cell.value != ""):
                shown = "" if cell.value is None or cell.value == "" else value_text(cell.value)
                values.append(f"{key or cell.coordinate}={shown}")
            name = style_name(cell)
            if name is not None:
                styles.append((cell.column, name))
        if not values and not styles:
            continue
        line = f"  row {row[0].row}:"
        if values:
            line += " " + " ".join(values)
        if styles:
            line += " | " + " ".join(f"{col_range(a, b)} {s}" for a, b, s in runs(styles))
        lines.append(line)
    return lines


def main():
    wb = openpyxl.load_workbook(sys.argv[1])
    out = []
    out.append("sheets: " + " | ".join(wb.sheetnames))
    out.append(f"active: {wb.active.title}")
    for ws in wb.worksheets:
        out.append(f"sheet {ws.title}")
        out.extend(dump_sheet(ws))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
