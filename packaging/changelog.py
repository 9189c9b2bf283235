#!/usr/bin/env python3
"""Writes a package's changelog from the project's CHANGELOG.md.

usage: changelog.py deb|rpm CHANGELOG.md VERSION PACKAGE_RELEASE MAINTAINER OUTPUT

Each "## VERSION (YYYY-MM-DD)" section becomes one entry dated that day, its
"- " items the entry's items: a Debian changelog (deb), or the body of an
RPM package's %changelog (rpm). The first section must be VERSION, the version
the build carries, so that a release cannot ship without its entry.
"""
import datetime
import re
import sys
import textwrap

HEADING = re.compile(r"^## (\S+) \((\d{4}-\d{2}-\d{2})\)$")


def sections(text):
    """Yields (version, day, [item text]) per release, newest first."""
    current = None
    for line in text.splitlines():
        heading = HEADING.match(line)
        if heading:
            if current:
                yield current
            day = datetime.datetime.strptime(heading[2], "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
            current = (heading[1], day, [])
        elif current and line.startswith("- "):
            current[2].append(line[2:].strip())
        elif current and line.startswith("  ") and current[2]:
            current[2][-1] += " " + line.strip()
    if current:
        yield current


def wrapped(item, first, rest):
    return textwrap.wrap(item.replace("`", ""), 78, initial_indent=first, subsequent_indent=rest)


def debian_entry(version, release, day, items, maintainer):
    lines = [f"check-tevra ({version}-{release}) unstable; urgency=medium", ""]
    for item in items:
        lines += wrapped(item, "  * ", "    ")
    lines += ["", f" -- {maintainer}  {day.strftime('%a, %d %b %Y %H:%M:%S +0000')}", ""]
    return "\n".join(lines)


def rpm_entry(version, release, day, items, maintainer):
    lines = [f"* {day.strftime('%a %b %d %Y')} {maintainer} - {version}-{release}"]
    for item in items:
        lines += wrapped(item, "- ", "  ")
    return "\n".join(lines + [""])


def main(kind, source, version, release, maintainer, output):
    entry = {"deb": debian_entry, "rpm": rpm_entry}[kind]
    releases = list(sections(open(source, encoding="utf-8").read()))
    if not releases or releases[0][0] != version:
        first = releases[0][0] if releases else "none"
        sys.exit(f"{source}: the newest release is {first}, the build is {version}: add its section")
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(entry(v, release, day, items, maintainer) for v, day, items in releases))


if __name__ == "__main__":
    if len(sys.argv) != 7 or sys.argv[1] not in ("deb", "rpm"):
        sys.exit(__doc__)
    main(*sys.argv[1:])
