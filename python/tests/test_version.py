"""The package's version is the library's: the NALVOR_VERSION_* macros of include/nalvor.h."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

import nalvor

PYTHON_DIR = Path(__file__).resolve().parents[1]
HEADER = PYTHON_DIR.parent / "include" / "nalvor.h"


@pytest.fixture
def header_version():
    if not HEADER.exists():
        pytest.skip("no include/nalvor.h beside this copy of the tests")
    text = HEADER.read_text()
    return ".".join(re.search(r"#define NALVOR_VERSION_%s (\d+)" % part, text).group(1)
                    for part in ("MAJOR", "MINOR", "PATCH"))


def test_the_imported_package_reports_the_headers_version(header_version):
    assert nalvor.__version__ == header_version


def test_a_build_from_the_tree_takes_the_headers_version(header_version):
    # What pip builds with: setup.py asked for the version it gives the distribution.
    out = subprocess.run([sys.executable, "setup.py", "--version"], cwd=str(PYTHON_DIR), check=True,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True).stdout
    assert out.strip().splitlines()[-1] == header_version
