"""Checks of the package as `pip install .` puts it into a virtual
environment.  The package gate (`scripts/test.sh --only package`) makes the
venv, installs the package, builds a wheel into RORARUVA_WHEEL_DIR and runs
these tests with the venv's interpreter from a folder outside the source
tree; the default suite leaves this folder out."""

import sys
import sysconfig
from pathlib import Path

import pytest


def pytest_configure(config):
    if sys.prefix == sys.base_prefix:
        raise pytest.UsageError(
            "tests/package checks an installed package: run it with the interpreter of the "
            "venv the package is installed in (scripts/test.sh --only package does)")


@pytest.fixture(scope="session")
def site_packages():
    """Where pip installed the package: the venv's platform library folder."""
    return Path(sysconfig.get_paths()["platlib"]).resolve()
