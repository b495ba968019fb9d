"""The package's version, whose one source is the NALVOR_VERSION_* macros of include/nalvor.h.

In a source tree (the package imported from python/src) it is read from that
header; an installed copy has no header beside it and reports the version its
build read from there, recorded in the installed metadata.
"""

import os
import re

_HERE = os.path.dirname(os.path.abspath(__file__))
# python/src/nalvor -> the tree's include/nalvor.h, and python/pyproject.toml
# to tell a source tree from an installed copy that has a header nearby.
_HEADER = os.path.join(_HERE, "..", "..", "..", "include", "nalvor.h")
_PROJECT = os.path.join(_HERE, "..", "..", "pyproject.toml")


def from_header(path):
    """MAJOR.MINOR.PATCH from the NALVOR_VERSION_* macros of a copy of nalvor.h."""
    with open(path) as f:
        text = f.read()
    parts = []
    for part in ("MAJOR", "MINOR", "PATCH"):
        match = re.search(r"^#define NALVOR_VERSION_%s (\d+)\s*$" % part, text, re.MULTILINE)
        if not match:
            raise RuntimeError("NALVOR_VERSION_%s not found in %s" % (part, path))
        parts.append(match.group(1))
    return ".".join(parts)


def version():
    if os.path.exists(_HEADER) and os.path.exists(_PROJECT):
        return from_header(_HEADER)
    from importlib import metadata

    try:
        return metadata.version("nalvor")
    except metadata.PackageNotFoundError:
        return "unknown"
