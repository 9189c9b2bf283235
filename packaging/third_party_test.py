#!/usr/bin/env python3
"""Holds the listings of the libraries check_tevra carries to their facts in
third_party.toml (the bill of materials is written from it):

- packaging/deb/copyright names their Debian source packages, and gives each
  notice a paragraph with its files' pattern, its licence and its copyright
  lines;
- THIRD-PARTY-NOTICES names the same source packages in its table and in its
  `apt-get source` line, and each library's section its copyright lines;
- the licence texts both quote agree, and each of their paragraphs stands
  whole in the Debian copyright file of a library under that licence (where
  the build machine has it), so that neither is cut short.

usage: third_party_test.py [SOURCE_DIR]; exits 1 naming every disagreement.
"""

import os
import re
import sys
import tomllib

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def words(text):
    """`text` with the punctuation and white space that wrapping and layout
    change folded away."""
    return " ".join(re.sub(r"\(C\)|\(c\)|©|[,.]", " ", text).split())


def years_and_holder(line):
    match = re.fullmatch(r"([0-9][0-9, -]*), (.*)", line)
    return (match.group(1), match.group(2)) if match else ("", line)


def names_copyright(text, line):
    years, holder = years_and_holder(line)
    return words(years) in words(text) and words(holder) in words(text)


def debian_paragraphs(path):
    """The paragraphs of a Debian copyright file, each a dict of its fields,
    continuation lines unindented and "." lines blank."""
    paragraphs = []
    with open(path, encoding="utf-8") as file:
        for block in re.split(r"\n\s*\n", file.read()):
            fields, name = {}, None
            for line in block.splitlines():
                if line[:1] in (" ", "\t") and name:
                    fields[name] += "\n" + ("" if line.strip() == "." else line.strip())
                elif ":" in line:
                    name, value = line.split(":", 1)
                    fields[name] = value.strip()
            if fields:
                paragraphs.append(fields)
    return paragraphs


def text_paragraphs(text):
    return [words(p) for p in re.split(r"\n\s*\n", text) if p.strip()]


def notices_sections(text):
    """Heading -> text of each section under a line of "=" characters."""
    parts = re.split(r"\n([^\n]+)\n={20,}\n", "\n" + text)
    return dict(zip(parts[1::2], parts[2::2]))


def notices_sources(text):
    """The Debian source packages of the table, and those of the apt-get line."""
    table = text.split("Library ", 1)[1].split("\n\n", 1)[0].splitlines()[1:]
    in_table = {cells[1] for row in table if len(cells := re.split(r"\s{2,}", row.strip())) >= 3}
    in_line = set(re.search(r"`apt-get source ([^`]*)`", " ".join(text.split())).group(1).split())
    return in_table, in_line


def check_copyright(libraries, sources, paragraphs):
    comment = " ".join(paragraphs[0].get("Comment", "").split())
    named = re.search(r"source packages (.*?) and (\S+?);", comment)
    listed = set(named.group(1).split(", ")) | {named.group(2)} if named else set()
    check(listed == sources, f"copyright: the source packages {sorted(listed)}, not {sorted(sources)}")
    for name, library in libraries.items():
        for notice in library["notice"]:
            found = [p for p in paragraphs if notice["files"] in p.get("Files", "").split()]
            check(len(found) == 1, f"copyright: no one paragraph of {notice['files']} ({name})")
            for paragraph in found[:1]:
                check(paragraph.get("License") == notice["license"],
                      f"copyright: {notice['files']} is under {paragraph.get('License')}, not {notice['license']}")
                for line in notice["copyright"]:
                    check(names_copyright(paragraph.get("Copyright", ""), line),
                          f"copyright: {notice['files']} does not name {line!r}")


def check_notices(libraries, sources, text):
    in_table, in_line = notices_sources(text)
    check(in_table == sources, f"THIRD-PARTY-NOTICES: the table's sources {sorted(in_table)}")
    check(in_line == sources, f"THIRD-PARTY-NOTICES: apt-get source {sorted(in_line)}")
    sections = notices_sections(text)
    for name, library in libraries.items():
        section = sections.get(library["notices_section"])
        check(section is not None, f"THIRD-PARTY-NOTICES: no section {library['notices_section']!r}")
        for line in (line for notice in library["notice"] for line in notice["copyright"]):
            check(section is not None and names_copyright(section, line),
                  f"THIRD-PARTY-NOTICES: {library['notices_section']} does not name {line!r}")


def check_quoted_texts(libraries, quoted, paragraphs, notices):
    texts = {p["License"].split("\n", 1)[0]: p["License"].split("\n", 1)[1]
             for p in paragraphs if "Files" not in p and "\n" in p.get("License", "")}
    for licence, first_words in quoted.items():
        text = texts.get(licence, "")
        check(first_words in text, f"copyright: no text of {licence} from {first_words!r}")
        quote = text[text.find(first_words):].split("\nOn Debian systems")[0]
        check(words(quote) in words(notices), f"THIRD-PARTY-NOTICES: the text of {licence} differs")
        upstream = set()
        for library in libraries.values():
            path = f"/usr/share/doc/{library['debian_package']}/copyright"
            if any(n["license"] == licence for n in library["notice"]) and os.path.exists(path):
                with open(path, encoding="utf-8") as file:
                    upstream |= set(text_paragraphs(re.sub(r"^ ?\.$", "", file.read(), flags=re.M)))
        for paragraph in text_paragraphs(quote) if upstream else []:
            # Its end is a paragraph's end there (a field's name may lead that paragraph).
            check(any(u.endswith(paragraph) for u in upstream),
                  f"{licence}: not a whole paragraph of its upstream text: {paragraph[:60]}...")


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    with open(os.path.join(source, "packaging", "third_party.toml"), "rb") as file:
        facts = tomllib.load(file)
    libraries = facts["library"]
    sources = {library["debian_source"] for library in libraries.values()}
    paragraphs = debian_paragraphs(os.path.join(source, "packaging", "deb", "copyright"))
    with open(os.path.join(source, "THIRD-PARTY-NOTICES"), encoding="utf-8") as file:
        notices = file.read()
    check_copyright(libraries, sources, paragraphs)
    check_notices(libraries, sources, notices)
    check_quoted_texts(libraries, facts["quoted"], paragraphs, notices)
    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
