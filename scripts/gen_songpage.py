#!/usr/bin/env python3
"""Makes the manual page quandor-song(5) from the text-form section of songs/README.md.

Usage: gen_songpage.py README OUTPUT VERSION

The section "## The song text form" is the one description of the text form: the README shows
it on the web, this turns it into roff. It understands what that section uses: paragraphs,
"- " lists with indented continuation lines, fenced code blocks, tables (each row becomes a
tagged paragraph: first column as the tag, the others after it) and `code` and **bold**.
"""
import re
import sys

SECTION = "## The song text form"


def escape(text):
    """Roff text: backslashes and hyphens escaped."""
    return text.replace("\\", "\\e").replace("-", "\\-")


def inline(text):
    """Escaped roff with `code` and **bold** in bold."""
    out = []
    for i, part in enumerate(re.split(r"(`[^`]*`|\*\*[^*]*\*\*)", text)):
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out.append("\\fB" + escape(part[1:-1]) + "\\fR")
        elif part.startswith("**") and part.endswith("**") and len(part) >= 4:
            out.append("\\fB" + escape(part[2:-2]) + "\\fR")
        else:
            out.append(escape(part))
    return "".join(out)


def text_lines(text):
    """Lines of roff text that never start with a control character."""
    lines = []
    for line in inline(text).split("\n"):
        line = line.strip()
        if line.startswith((".", "'")):
            line = "\\&" + line
        if line:
            lines.append(line)
    return lines


def section(readme):
    start = readme.find(SECTION)
    if start < 0:
        sys.exit(f"no '{SECTION}' section")
    body = readme[start + len(SECTION):]
    end = re.search(r"^## ", body, re.M)
    body = body[:end.start()] if end else body
    return re.sub(r"<!--.*?-->", "", body, flags=re.S)


def convert(body):
    out = []
    lines = body.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith("```"):
            i += 1
            out += [".PP", ".RS", ".nf"]
            while i < len(lines) and not lines[i].startswith("```"):
                code = escape(lines[i])
                out.append("\\&" + code if code else "")
                i += 1
            out += [".fi", ".RE"]
            i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                cells = [c.strip() for c in lines[i].strip().strip("|").split("|")]
                if not all(re.fullmatch(r":?-+:?", c) for c in cells):
                    rows.append(cells)
                i += 1
            header, rows = rows[0], rows[1:]
            for cells in rows:
                out.append(".TP")
                out.extend(text_lines(cells[0]))
                words = cells[1]
                for name, value in zip(header[2:], cells[2:]):
                    words += f" ({name}: {value})"
                out.extend(text_lines(words))
        elif line.startswith("- "):
            while i < len(lines) and lines[i].startswith("- "):
                item = [lines[i][2:]]
                i += 1
                while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                    item.append(lines[i].strip())
                    i += 1
                out += [".IP \\(bu 2"] + text_lines(" ".join(item))
        else:
            paragraph = []
            while i < len(lines) and lines[i].strip() and not lines[i].startswith(("```", "|", "- ")):
                paragraph.append(lines[i])
                i += 1
            out += [".PP"] + text_lines("\n".join(paragraph))
    return out


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    readme_path, output_path, version = sys.argv[1:]
    with open(readme_path, encoding="utf-8") as f:
        body = section(f.read())
    page = [
        f'.TH QUANDOR\\-SONG 5 "2024" "Quandor {version}" "File Formats"',
        ".\\\" Made at build time from songs/README.md by scripts/gen_songpage.py; edit those.",
        ".SH NAME",
        "quandor\\-song \\- the text form of Quandor songs, for quandor\\-tool build and dump",
        ".SH DESCRIPTION",
    ]
    page += convert(body)
    page += [
        ".SH EXAMPLES",
        ".nf",
        "\\fBquandor\\-tool dump song.sng song.txt\\fR",
        "\\fBquandor\\-tool build song.txt song.sng\\fR",
        ".fi",
        ".SH \"SEE ALSO\"",
        ".BR quandor\\-tool (1),",
        ".BR quandor (1)",
    ]
    with open(output_path, "w", encoding="utf-8") as f:
        f.write("\n".join(page) + "\n")


if __name__ == "__main__":
    main()
