#!/usr/bin/env python3
"""Writes the software bill of materials of the static check_tevra: an SPDX 2.3
JSON document naming this project and every library the link put into the
binary, each with the Debian package it came from, that package's version,
its source package and the library's licence.

What is in the binary is read from the linker's map: every archive or object
file from outside the build tree that gave the link a section, and the
namespaces of the Boost symbols kept (Boost is compiled in from its
headers). Each file's package and versions come from dpkg; each library's
licence from third_party.toml beside this script. A file that no library
there names stops the build: a new library must not ship unlisted.

usage: spdx_sbom.py MAP OUTPUT VERSION DEBIAN_ARCH
SOURCE_DATE_EPOCH, when set, is the document's creation time.
"""

import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tomllib

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "third_party.toml"), "rb") as facts:
    THIRD_PARTY = tomllib.load(facts)["library"]
# Library -> (file names it is linked from, SPDX licence expression).
LIBRARIES = {
    name: (set(library["linked_from"]), library["spdx"])
    for name, library in THIRD_PARTY.items()
    if library["linked_from"]
}
BOOST_LICENSE = THIRD_PARTY["boost"]["spdx"]
# A map line that places an input section: address, address, size,
# alignment, then FILE or ARCHIVE(MEMBER), a colon and the section.
SECTION_LINE = re.compile(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+\d+\s{9}(/\S+?\.[ao])(?:\([^()]*\))?:\(")
# A map line that names a kept symbol, indented deeper than its section.
BOOST_SYMBOL = re.compile(r"^\s*[0-9a-f]+\s+[0-9a-f]+\s+[0-9a-f]+\s+\d+\s{17}boost::(\w+)::")
# Boost symbol namespaces (or classes) that do not carry their library's name.
BOOST_NAMESPACE_LIBRARY = {
    "urls": "url",
    "CV": "date_time",
    "gregorian": "date_time",
    "posix_time": "date_time",
    "bad_weak_ptr": "smart_ptr",
    "source_location": "assert",
}


def linked_files(map_path):
    """The system files the link took sections from, and the Boost libraries
    whose symbols it kept."""
    files, boost = set(), set()
    with open(map_path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            if match := SECTION_LINE.match(line):
                files.add(os.path.normpath(match.group(1)))
            elif match := BOOST_SYMBOL.match(line):
                namespace = match.group(1).removesuffix("_detail")
                if namespace != "detail":
                    boost.add(BOOST_NAMESPACE_LIBRARY.get(namespace, namespace))
    return files, boost


def library_of(path):
    name = os.path.basename(path)
    for library, (names, _) in LIBRARIES.items():
        if name in names:
            return library
    sys.exit(f"spdx_sbom: {path} is linked in but no library lists it")


def owning_package(path):
    """The Debian package (NAME or NAME:ARCH) that installed `path`."""
    for candidate in dict.fromkeys([path, os.path.realpath(path)]):
        result = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if result.returncode == 0:
            # "PACKAGE[:ARCH][, PACKAGE...]: PATH"
            return result.stdout.rsplit(": ", 1)[0].split(", ")[0]
    sys.exit(f"spdx_sbom: no Debian package owns {path}")


def package_facts(package):
    """Name, architecture, version, source package and source version."""
    fields = "${Package}\t${Architecture}\t${Version}\t${source:Package}\t${source:Version}"
    result = subprocess.run(["dpkg-query", "-W", "-f", fields, package], capture_output=True, text=True, check=True)
    return dict(zip(["name", "arch", "version", "source", "source_version"], result.stdout.split("\t")))


def spdx_package(library, facts, license_expression, comment=None):
    package = {
        "name": library,
        "SPDXID": "SPDXRef-Package-" + re.sub(r"[^A-Za-z0-9.-]", "-", library),
        "versionInfo": facts["version"],
        "supplier": "Organization: Debian",
        "downloadLocation": "NOASSERTION",
        "filesAnalyzed": False,
        "sourceInfo": f"Debian package {facts['name']}:{facts['arch']} {facts['version']}, "
        f"built from the Debian source package {facts['source']} {facts['source_version']}",
        "licenseConcluded": license_expression,
        "licenseDeclared": license_expression,
        "copyrightText": "NOASSERTION",
        "externalRefs": [
            {
                "referenceCategory": "PACKAGE-MANAGER",
                "referenceType": "purl",
                "referenceLocator": f"pkg:deb/debian/{facts['name']}@{facts['version']}"
                f"?arch={facts['arch']}&distro=debian-12",
            }
        ],
    }
    if comment:
        package["comment"] = comment
    return package


def document(version, arch, packages):
    created = datetime.datetime.fromtimestamp(int(os.environ.get("SOURCE_DATE_EPOCH", "0")) or
                                              datetime.datetime.now().timestamp(), datetime.timezone.utc)
    name = f"check_tevra-{version}-{arch}"
    # The same libraries at the same versions give the same namespace.
    digest = hashlib.sha256(json.dumps(packages, sort_keys=True).encode()).hexdigest()[:16]
    project = {
        "name": "check_tevra",
        "SPDXID": "SPDXRef-Package-check-tevra",
        "versionInfo": version,
        "supplier": "Organization: check_tevra developers",
        "downloadLocation": "https://check-tevra.org/",
        "filesAnalyzed": False,
        "primaryPackagePurpose": "APPLICATION",
        "licenseConcluded": "Apache-2.0",
        "licenseDeclared": "Apache-2.0",
        "copyrightText": "check_tevra developers",
        "comment": f"the statically linked plugin for Debian architecture {arch}",
    }
    return {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": name,
        "documentNamespace": f"https://check-tevra.org/spdx/{name}-{digest}",
        "creationInfo": {
            "created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
            "creators": ["Organization: check_tevra developers", "Tool: check_tevra spdx_sbom.py"],
        },
        "packages": [project] + packages,
        "relationships": [
            {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES", "relatedSpdxElement": project["SPDXID"]}
        ]
        + [
            {"spdxElementId": project["SPDXID"], "relationshipType": "CONTAINS", "relatedSpdxElement": p["SPDXID"]}
            for p in packages
        ],
    }


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    map_path, output, version, arch = sys.argv[1:]
    files, boost = linked_files(map_path)
    by_library = {}
    for path in sorted(files):
        by_library.setdefault(library_of(path), set()).add(owning_package(path))
    packages = []
    for library in sorted(by_library):
        owners = by_library[library]
        if len(owners) != 1:
            sys.exit(f"spdx_sbom: {library} is linked from several packages: {', '.join(sorted(owners))}")
        packages.append(spdx_package(library, package_facts(owners.pop()), LIBRARIES[library][1]))
    if boost:
        headers = owning_package("/usr/include/boost/version.hpp")
        packages.append(spdx_package("boost", package_facts(headers), BOOST_LICENSE,
                                     "header-only libraries compiled in: " + ", ".join(sorted(boost))))
    with open(output + ".tmp", "w", encoding="utf-8") as out:
        json.dump(document(version, arch, packages), out, indent=2, sort_keys=True)
        out.write("\n")
    os.replace(output + ".tmp", output)


if __name__ == "__main__":
    main()
