#!/usr/bin/python3
"""Writes the seeds of the workbook fuzz target into corpus/workbook: small workbooks in the
shapes the helper's tests build (shared strings, number formats, formulas, merged cells, two
sheets), each with the requests that read, edit, chart, pivot and compare them. It also writes
into crashes/workbook the inputs that broke earlier builds of the helper (deep formulas, a sheet
that breaks only when copied). Run again after changing it; both are kept in the repository."""

import io
import json
import os
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG = "http://schemas.openxmlformats.org/package/2006/relationships"
CT = "application/vnd.openxmlformats-officedocument.spreadsheetml."
HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'


def book(sheets, strings=(), formats=(), styles=(), extra=""):
    types = ('<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
             '<Default Extension="xml" ContentType="application/xml"/>'
             f'<Override PartName="/xl/workbook.xml" ContentType="{CT}sheet.main+xml"/>'
             f'<Override PartName="/xl/styles.xml" ContentType="{CT}styles+xml"/>')
    rels = f'<Relationships xmlns="{PKG}"><Relationship Id="rIdS" Type="{REL}/styles" Target="styles.xml"/>'
    listed = ""
    parts = []
    for i, (name, data) in enumerate(sheets, 1):
        types += f'<Override PartName="/xl/worksheets/sheet{i}.xml" ContentType="{CT}worksheet+xml"/>'
        rels += f'<Relationship Id="rId{i}" Type="{REL}/worksheet" Target="worksheets/sheet{i}.xml"/>'
        listed += f'<sheet name="{name}" sheetId="{i}" r:id="rId{i}"/>'
        parts.append((f"xl/worksheets/sheet{i}.xml",
                      f'{HEAD}<worksheet xmlns="{MAIN}" xmlns:r="{REL}"><sheetData>{data}</sheetData></worksheet>'))
    if strings:
        types += f'<Override PartName="/xl/sharedStrings.xml" ContentType="{CT}sharedStrings+xml"/>'
        rels += f'<Relationship Id="rIdT" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>'
        parts.append(("xl/sharedStrings.xml",
                      f'{HEAD}<sst xmlns="{MAIN}">' + "".join(f"<si>{s}</si>" for s in strings) + "</sst>"))
    fmts = "".join(f'<numFmt numFmtId="{164 + i}" formatCode="{c}"/>' for i, c in enumerate(formats))
    xfs = "".join(f'<xf numFmtId="{n}"/>' for n in (styles or (0,)))
    parts += [
        ("[Content_Types].xml", HEAD + types + "</Types>"),
        ("_rels/.rels", f'{HEAD}<Relationships xmlns="{PKG}"><Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>'),
        ("xl/workbook.xml", f'{HEAD}<workbook xmlns="{MAIN}" xmlns:r="{REL}"><workbookPr/><sheets>{listed}</sheets>{extra}</workbook>'),
        ("xl/_rels/workbook.xml.rels", HEAD + rels + "</Relationships>"),
        ("xl/styles.xml", f'{HEAD}<styleSheet xmlns="{MAIN}">' + (f'<numFmts count="{len(formats)}">{fmts}</numFmts>' if formats else "") + f'<cellXfs count="{len(styles or (0,))}">{xfs}</cellXfs></styleSheet>'),
    ]
    return parts


def row(r, cells):
    return f'<row r="{r}">' + "".join(cells) + "</row>"


SALES = book([("Sales", row(1, ['<c r="A1" t="s"><v>0</v></c>', '<c r="B1" t="s"><v>1</v></c>'])
               + row(2, ['<c r="A2" t="s"><v>2</v></c>', '<c r="B2" s="1"><v>1250.5</v></c>'])
               + row(3, ['<c r="A3" t="s"><v>3</v></c>', '<c r="B3" s="2"><v>0.25</v></c>'])
               + row(4, ['<c r="A4" t="inlineStr"><is><t xml:space="preserve"> 北区 </t></is></c>', '<c r="B4"><f>SUM(B2:B3)*2</f></c>'])),
              ("Other Sheet", row(1, ['<c r="A1"><v>4</v></c>', '<c r="B1"><f>Sales!B2+A1</f><v>1254.5</v></c>']))],
             strings=("<t>Region</t>", "<t>Amount</t>", "<t>East</t>", "<r><t>We</t></r><r><t>st</t></r>"),
             formats=("#,##0.00", "0.0%", "yyyy-mm-dd;@"), styles=(0, 164, 165))
DATES = book([("Dates", row(1, ['<c r="A1" s="1"><v>45000</v></c>', '<c r="B1" t="b"><v>1</v></c>', '<c r="C1" t="e"><v>#N/A</v></c>'])
               + row(2, ['<c r="A2" t="str"><f>TEXT(A1,"yyyy")</f><v>2023</v></c>', '<c r="B2"><f t="shared" ref="B2:B3" si="0">A2&amp;"x"</f></c>'])
               + row(3, ['<c r="B3"><f t="shared" si="0"/></c>']))],
             formats=("[$-804]yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;",), styles=(0, 164))

REQUESTS = [
    ("read", {"operation": "read", "path": "@PATH@", "row": 1, "column": 1}),
    ("read-row3", {"operation": "read", "path": "@PATH@", "row": 3, "column": 2}),
    ("read-sheet", {"operation": "read", "path": "@PATH@", "sheet": "other sheet", "row": 1, "column": 1}),
    ("edit-text", {"operation": "edit", "path": "@PATH@", "output": "@OUTPUT@", "cell": "C2", "kind": "text", "value": "新的"}),
    ("edit-number", {"operation": "edit", "path": "@PATH@", "output": "@OUTPUT@", "cell": "B2", "kind": "number", "value": "-12.5e1"}),
    ("edit-formula", {"operation": "edit", "path": "@PATH@", "output": "@OUTPUT@", "cell": "D1", "kind": "formula", "value": "=IF(B2>1,ROUND(B2/3,2),LEN(A1))"}),
    ("edit-blank", {"operation": "edit", "path": "@PATH@", "output": "@OUTPUT@", "cell": "A1", "kind": "blank", "value": ""}),
    ("chart", {"operation": "chart", "path": "@PATH@", "output": "@OUTPUT@", "range": "A1:B4", "kind": "column"}),
    ("pivot", {"operation": "pivot", "path": "@PATH@", "output": "@OUTPUT@", "range": "A1:B4", "group": "Region", "measure": "Amount"}),
    ("diff", {"operation": "diff", "path": "@PATH@", "previous": "@PREVIOUS@"}),
]


def packed(parts):
    return b"".join(n.encode() + b"\0" + c.encode() + b"\0" for n, c in parts)


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "workbook")
    os.makedirs(out, exist_ok=True)
    for label, parts in (("sales", SALES), ("dates", DATES)):
        for name, request in REQUESTS:
            body = packed(parts)
            if name == "diff":
                changed = [(n, c.replace("1250.5", "99")) for n, c in parts]
                body += packed([("previous/" + n, c) for n, c in changed])
            with open(os.path.join(out, f"{label}-{name}"), "wb") as f:
                f.write(json.dumps(request, ensure_ascii=False).encode() + b"\n" + body)
    # One package as a zip file, so the archive reading itself is mutated too.
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for n, c in SALES:
            z.writestr(zipfile.ZipInfo(n, date_time=(2025, 1, 1, 0, 0, 0)), c,
                       compress_type=zipfile.ZIP_DEFLATED)
    with open(os.path.join(out, "sales-zip-read"), "wb") as f:
        f.write(json.dumps(REQUESTS[0][1]).encode() + b"\n" + buffer.getvalue())
    faults()


def edit(cell, value):
    return {"operation": "edit", "path": "@PATH@", "output": "@OUTPUT@", "cell": cell,
            "kind": "formula", "value": value}


def faults():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "crashes", "workbook")
    os.makedirs(out, exist_ok=True)
    one = book([("S", row(1, ['<c r="A1"><v>1</v></c>']))])
    minus = "-" * 8000
    chain = book([("S", row(1, [f'<c r="A{i}"><f>{minus}A{i + 1}</f></c>' for i in range(1, 6)]))])
    total = "=A1"
    while len(total) < 8180:
        total += "+A1"
    cases = {
        "deep-formula-chain": (edit("B1", "=A1"), chain),
        "nested-brackets": (edit("B2", "=" + "(" * 4095 + "1" + ")" * 4095), one),
        "minus-signs": (edit("B2", "=" + "-" * 8190 + "1"), one),
        "long-sum": (edit("B2", total), one),
    }
    for name, (request, parts) in cases.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(json.dumps(request).encode() + b"\n" + packed(parts))
    # A stored sheet whose checksum is wrong: the operations read only its first rows, and the
    # copy into the output is what fails.
    rows = "".join(row(r, [f'<c r="A{r}" t="inlineStr"><is><t>k{r % 7}</t></is></c>',
                           f'<c r="B{r}"><v>{r}</v></c>']) for r in range(1, 1501))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for n, c in book([("S", rows)]):
            stored = n == "xl/worksheets/sheet1.xml"
            z.writestr(zipfile.ZipInfo(n, date_time=(2025, 1, 1, 0, 0, 0)), c,
                       compress_type=zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED)
    spoilt = bytearray(buffer.getvalue())
    name = b"xl/worksheets/sheet1.xml"
    for signature, crc, length, start in ((b"PK\3\4", 14, 26, 30), (b"PK\1\2", 16, 28, 46)):
        at = spoilt.find(signature)
        while at >= 0:
            size = int.from_bytes(spoilt[at + length:at + length + 2], "little")
            if spoilt[at + start:at + start + size] == name:
                spoilt[at + crc] ^= 0x5A
            at = spoilt.find(signature, at + 4)
    for operation, kind in (("chart", "column"), ("pivot", "sum")):
        request = {"operation": operation, "path": "@PATH@", "output": "@OUTPUT@",
                   "range": "A1:B6", "kind": kind, "group": "A", "measure": "B"}
        with open(os.path.join(out, f"spoilt-sheet-{operation}"), "wb") as f:
            f.write(json.dumps(request).encode() + b"\n" + bytes(spoilt))


if __name__ == "__main__":
    main()
