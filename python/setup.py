"""The package's version from the library's header, its one source.

Built from the tree (pip install ./python), the version is read from
../include/nalvor.h; built from a source distribution, which holds no header,
from the PKG-INFO that distribution was made with.
"""

import importlib.util
import os
import re

from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))


def version():
    header = os.path.join(HERE, "..", "include", "nalvor.h")
    if os.path.exists(header):
        # The package's own reader, loaded alone: importing the package would need numpy.
        spec = importlib.util.spec_from_file_location("nalvor_version", os.path.join(HERE, "src", "nalvor",
                                                                                     "_version.py"))
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        return module.from_header(header)
    pkg_info = os.path.join(HERE, "PKG-INFO")
    if os.path.exists(pkg_info):
        with open(pkg_info) as f:
            return re.search(r"^Version: (\S+)$", f.read(), re.MULTILINE).group(1)
    raise RuntimeError("cannot find the version: no ../include/nalvor.h beside %s and no PKG-INFO" % HERE)


setup(version=version())
