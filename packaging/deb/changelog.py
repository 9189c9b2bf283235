#!/usr/bin/env python3
"""Writes the Debian package's changelog from the project's CHANGELOG.md.

usage: changelog.py CHANGELOG.md VERSION DEBIAN_REVISION MAINTAINER OUTPUT

Each "## VERSION (YYYY-MM-DD)" section becomes one entry dated that day, its
"- " items the entry's "  * " lines. The first section must be VERSION, the
version the build carries, so that a release cannot ship without its entry.
"""
import datetime
import re
import sys
import textwrap

HEADING = re.compile(r"^## (\S+) \((\d{4}-\d{2}-\d{2})\)$")


def sections(text):
    """Yields (version, date, [item text]) per release, newest first."""
    current = None
    for line in text.splitlines():
        heading = HEADING.match(line)
        if heading:
            if current:
                yield current
            current = (heading[1], heading[2], [])
        elif current and line.startswith("- "):
            current[2].append(line[2:].strip())
        elif current and line.startswith("  ") and current[2]:
            current[2][-1] += " " + line.strip()
    if current:
        yield current


def entry(package, version, revision, date, items, maintainer):
    day = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    lines = [f"{package} ({version}-{revision}) unstable; urgency=medium", ""]
    for item in items:
        lines += textwrap.wrap(item.replace("`", ""), 78, initial_indent="  * ", subsequent_indent="    ")
    lines += ["", f" -- {maintainer}  {day.strftime('%a, %d %b %Y %H:%M:%S +0000')}", ""]
    return "\n".join(lines)


def main(source, version, revision, maintainer, output):
    releases = list(sections(open(source, encoding="utf-8").read()))
    if not releases or releases[0][0] != version:
        first = releases[0][0] if releases else "none"
        sys.exit(f"{source}: the newest release is {first}, the build is {version}: add its section")
    entries = [entry("check-tevra", v, revision, date, items, maintainer) for v, date, items in releases]
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(entries))


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
