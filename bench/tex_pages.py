#!/usr/bin/env python3
"""Our print interior beside LuaLaTeX's on the same text, font, size and margins.

Sets a corpus Markdown novel (headings "# ...", paragraphs, *emphasis*) with
LuaLaTeX in the geometry, body font, size, leading and paragraph indent the
print model of the book in a given style has, and with our own engine through
`orvelle generate --print`, then reports for each: pages, lines, and lines
ending in a split word (read back with pdftotext). Both forbid a paragraph's
first or last line alone on a page; TeX keeps to its own default tolerance,
hyphen penalties and English patterns.

    bench/tex_pages.py BUILD_DIR CORPUS.md [--style longitude] [--trim 6x9] [--even]

Needs lualatex (texlive-luatex, texlive-latex-recommended) and pdftotext.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def read_markdown(path):
    text = open(path, encoding="utf-8").read()
    if text.startswith("---"):
        text = text.split("---", 2)[2]
    chapters, current = [], None
    for block in re.split(r"\n\s*\n", text):
        block = block.strip()
        if not block:
            continue
        if block.startswith("#"):
            current = {"title": block.lstrip("#").strip(), "paragraphs": []}
            chapters.append(current)
        elif current is not None:
            current["paragraphs"].append(" ".join(block.split()))
    return chapters


def latex_text(s):
    s = s.replace("\\", r"\textbackslash{}")
    for c in "&%$#_{}":
        s = s.replace(c, "\\" + c)
    s = s.replace("~", r"\textasciitilde{}").replace("^", r"\textasciicircum{}")
    s = re.sub(r"\*\*(.+?)\*\*", r"\\textbf{\1}", s)
    s = re.sub(r"\*(.+?)\*", r"\\emph{\1}", s)
    s = re.sub(r"_(.+?)_", r"\\emph{\1}", s)
    return s


def tex_source(chapters, model, fonts_dir):
    trim, margins = model["trim"], model["margins"]
    size, lead = model["fontSize"], model["leading"]
    indent = model["style"].get("indentSize") or 1.3
    sink = model["style"].get("sink") or 0.25
    body = model["fonts"]["body"]
    out = [
        r"\documentclass[twoside,openany]{book}",
        r"\usepackage[paperwidth=%gin,paperheight=%gin,top=%gin,bottom=%gin,inner=%gin,outer=%gin]{geometry}"
        % (trim["w"], trim["h"], margins["top"], margins["bottom"], margins["inside"], margins["outside"]),
        r"\usepackage{fontspec}",
        r"\setmainfont{%s-regular.ttf}[Path=%s/,ItalicFont=%s-italic.ttf,BoldFont=%s-bold.ttf]"
        % (body, fonts_dir, body, body),
        r"\widowpenalty=10000 \clubpenalty=10000 \raggedbottom",
        r"\pagestyle{plain}",
        r"\begin{document}",
        r"\fontsize{%g}{%g}\selectfont" % (size, lead),
        r"\setlength{\parindent}{%gem}\setlength{\parskip}{0pt}" % indent,
        r"\null\thispagestyle{empty}\clearpage\null\thispagestyle{empty}\clearpage",
    ]
    for chapter in chapters:
        out.append(r"\clearpage\thispagestyle{plain}\vspace*{%g\textheight}" % sink)
        out.append(r"\begin{center}\large %s\end{center}\vspace{2\baselineskip}" % latex_text(chapter["title"]))
        for i, p in enumerate(chapter["paragraphs"]):
            out.append((r"\noindent " if i == 0 else "") + latex_text(p) + "\n")
    out.append(r"\end{document}")
    return "\n".join(out)


def measure(pdf):
    pages = int(re.search(r"Pages:\s+(\d+)", run(["pdfinfo", pdf]).stdout).group(1))
    text = run(["pdftotext", "-layout", pdf, "-"]).stdout
    lines = [l.rstrip() for l in text.splitlines() if l.strip()]
    split = sum(1 for l in lines if re.search(r"[A-Za-z]-$", l))
    return pages, len(lines), split


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("markdown")
    ap.add_argument("--style", default="longitude")
    ap.add_argument("--trim", default="6x9")
    ap.add_argument("--even", action="store_true")
    a = ap.parse_args()
    orvelle = os.path.join(a.build, "bin", "orvelle")
    fonts_dir = os.path.abspath(os.path.join(a.build, "assets", "print", "fonts"))
    if not shutil.which("lualatex"):
        sys.exit("lualatex is not installed (apt-get install texlive-luatex texlive-latex-recommended)")
    with tempfile.TemporaryDirectory() as tmp:
        run([orvelle, "import", a.markdown, "-o", os.path.join(tmp, "in.orvelle")])
        book = json.loads(zipfile.ZipFile(os.path.join(tmp, "in.orvelle")).read("book.json"))
        book["styleId"] = a.style
        book["print"] = {"trim": a.trim}
        if a.even:
            book["print"]["lineBreaks"] = "even"
        with zipfile.ZipFile(os.path.join(tmp, "book.orvelle"), "w") as z:
            source = zipfile.ZipFile(os.path.join(tmp, "in.orvelle"))
            for name in source.namelist():
                z.writestr(name, json.dumps(book) if name == "book.json" else source.read(name))
        with open(os.path.join(tmp, "args.json"), "w") as f:
            json.dump({"book": book}, f)
        run([orvelle, "call", "ov_print_model", os.path.join(tmp, "args.json"), "--out", os.path.join(tmp, "model.json")])
        model = json.load(open(os.path.join(tmp, "model.json")))
        run([orvelle, "generate", os.path.join(tmp, "book.orvelle"), "--print", "-o", os.path.join(tmp, "ours")])
        ours = next(os.path.join(tmp, "ours", f) for f in os.listdir(os.path.join(tmp, "ours")) if f.endswith(".pdf"))
        with open(os.path.join(tmp, "book.tex"), "w", encoding="utf-8") as f:
            f.write(tex_source(read_markdown(a.markdown), model, fonts_dir))
        run(["lualatex", "-interaction=batchmode", "book.tex"], cwd=tmp)
        rows = [("Orvelle", measure(ours)), ("LuaLaTeX", measure(os.path.join(tmp, "book.pdf")))]
    print("%s in %s at %s, %s: %s %g/%g pt" % (os.path.basename(a.markdown), a.style, a.trim,
                                             "even spacing" if a.even else "first fit", model["fonts"]["body"],
                                             model["fontSize"], model["leading"]))
    for name, (pages, lines, split) in rows:
        print("  %-9s %4d pages, %6d lines, %5.1f %% ending in a split word" % (name, pages, lines,
                                                                               100.0 * split / max(1, lines)))
    print("  pages: Orvelle / LuaLaTeX = %.3f" % (rows[0][1][0] / rows[1][1][0]))


if __name__ == "__main__":
    main()
