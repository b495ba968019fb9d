"""A SigMF conformance check of our own, written from the format's published rules, plus what every
recording this tool writes must also be: a conforming dataset (no core:dataset, no header or
trailing bytes) whose hash, if any, matches."""

import hashlib
import json
import os
import re

# <r|c><type>, with the byte order where a sample has more than one byte.
DATATYPE = re.compile(r"^[rc]((f32|f64|i32|i16|u32|u16)_(le|be)|i8|u8)$")
VERSION = re.compile(r"^\d+\.\d+\.\d+$")


def is_uint(v):
    return isinstance(v, int) and not isinstance(v, bool) and v >= 0


def sample_bytes(datatype):
    bits = int(re.search(r"\d+", datatype).group())
    return bits // 8 * (2 if datatype[0] == "c" else 1)


def _sorted_by_start(items):
    starts = [x.get("core:sample_start") for x in items]
    return all(is_uint(s) for s in starts) and starts == sorted(starts)


def violations(base):
    """The rules a recording BASE.sigmf-meta + BASE.sigmf-data breaks, as readable lines."""
    found = []
    with open(str(base) + ".sigmf-meta") as f:
        meta = json.load(f)
    if not isinstance(meta, dict) or not all(k in meta for k in ("global", "captures", "annotations")):
        return ["the top-level object must hold global, captures and annotations"]
    g, captures, annotations = meta["global"], meta["captures"], meta["annotations"]
    if not isinstance(g.get("core:datatype"), str) or not DATATYPE.match(g["core:datatype"]):
        found.append(f"core:datatype {g.get('core:datatype')!r} is not a SigMF datatype")
    if not isinstance(g.get("core:version"), str) or not VERSION.match(g["core:version"]):
        found.append("core:version must be a string X.Y.Z")
    if "core:sample_rate" in g and (isinstance(g["core:sample_rate"], bool)
                                    or not isinstance(g["core:sample_rate"], (int, float))):
        found.append("core:sample_rate must be a number")
    if "core:num_channels" in g and not is_uint(g["core:num_channels"]):
        found.append("core:num_channels must be a non-negative integer")
    for ext in g.get("core:extensions", []):
        if not (isinstance(ext.get("name"), str) and isinstance(ext.get("version"), str)
                and isinstance(ext.get("optional"), bool)):
            found.append(f"extension {ext!r} needs name, version and optional")
    for key in ("core:dataset", "core:trailing_bytes", "core:metadata_only"):
        if key in g:
            found.append(f"outputs must be conforming datasets without {key}")
    if not isinstance(captures, list) or not _sorted_by_start(captures):
        found.append("captures must be sorted by core:sample_start")
    elif any("core:header_bytes" in c for c in captures):
        found.append("outputs must not hold core:header_bytes")
    if not isinstance(annotations, list) or not _sorted_by_start(annotations):
        found.append("annotations must be sorted by core:sample_start")
    elif any("core:sample_count" in a and not is_uint(a["core:sample_count"]) for a in annotations):
        found.append("core:sample_count must be a non-negative integer")
    data = str(base) + ".sigmf-data"
    if not os.path.isfile(data):
        return found + ["the dataset file is missing"]
    if DATATYPE.match(str(g.get("core:datatype"))) and os.path.getsize(data) % sample_bytes(g["core:datatype"]):
        found.append("the dataset is not a whole number of samples")
    if "core:sha512" in g:
        with open(data, "rb") as f:
            if hashlib.sha512(f.read()).hexdigest() != g["core:sha512"]:
                found.append("core:sha512 does not match the dataset")
    return found


def check(base):
    problems = violations(base)
    assert not problems, f"{base}: " + "; ".join(problems)
