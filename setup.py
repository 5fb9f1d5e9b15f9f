"""Build step behind `pip install .` and `pip wheel .`.

The metadata lives in pyproject.toml.  This file adds what setuptools cannot
do by itself: the project's CMake build (release variant, native test helpers
left out) builds the native modules and assembles the importable tree,
exactly as `scripts/setup.sh` does for the tests: `roraruva` with the module,
its typed stubs, the native siblings and the Python engine, plus `kernlib`
and `singleton`.  The step then copies that tree into the folder setuptools
packs into the wheel.

Why a setup.py: Debian 12's setuptools (66) reads the metadata from
pyproject.toml but runs a native build only through its commands, and a
build_ext command is its supported place for one.  The other routes (an
in-tree build backend wrapping setuptools, a CMake-driven backend package)
add code or a build dependency for the same result.

Nothing is written into the source tree.  The CMake build and setuptools' own
build and metadata folders go to a temporary folder that is removed when the
step ends, or to RORARUVA_PACKAGE_BUILD_DIR when that is set: that folder is
kept, so a second build (a wheel after an install) reuses the CMake tree.
"""

import sys


def interpreter_problem(version_info, implementation):
    """Why the running interpreter cannot install the package, or None: the
    native modules are written against CPython 3.11's C API and built for
    its binary interface.  (Checked before anything else is imported, so an
    older interpreter is told this rather than failing on an import.)"""
    if implementation == "cpython" and tuple(version_info[:2]) == (3, 11):
        return None
    shown = ".".join(str(part) for part in version_info[:3])
    name = {"cpython": "CPython", "pypy": "PyPy"}.get(implementation, implementation)
    return (f"roraruva's native modules target CPython 3.11; this is {name} {shown}: "
            "install with a python3.11")


if __name__ == "__main__":
    _problem = interpreter_problem(sys.version_info, sys.implementation.name)
    if _problem:
        sys.exit("error: " + _problem)

import atexit  # noqa: E402 (after the interpreter check)
import os  # noqa: E402
import shutil  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
from pathlib import Path  # noqa: E402

from setuptools import Extension, setup  # noqa: E402
from setuptools.command.build_ext import build_ext  # noqa: E402
from setuptools.errors import ExecError, PlatformError  # noqa: E402

SOURCE_DIR = Path(__file__).resolve().parent


def work_dir():
    """The folder every build output goes to, outside the source tree."""
    kept = os.environ.get("RORARUVA_PACKAGE_BUILD_DIR")
    if kept:
        path = Path(kept).resolve()
        path.mkdir(parents=True, exist_ok=True)
        return path
    path = Path(tempfile.mkdtemp(prefix="roraruva-build-"))
    atexit.register(shutil.rmtree, path, ignore_errors=True)
    return path



class build_with_cmake(build_ext):
    """Runs the CMake build and copies its package tree into build_lib."""

    def run(self):
        if self.inplace:
            raise PlatformError(
                "editable installs are not supported: build with scripts/setup.sh "
                "and put build/pkg on PYTHONPATH instead")
        cmake = shutil.which("cmake")
        if cmake is None:
            raise PlatformError("cmake not found: install Debian's cmake (scripts/setup.sh does)")
        cmake_dir = WORK_DIR / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        # The interpreter running this step is the one the modules are built for.
        self.run_step("configuring the CMake build",
                      [cmake, "-S", str(SOURCE_DIR), "-B", str(cmake_dir),
                       "-DCMAKE_BUILD_TYPE=Release",
                       "-DRORARUVA_TEST_HELPERS=OFF",
                       f"-DPython3_EXECUTABLE={sys.executable}"])
        self.run_step("building the native modules", [cmake, "--build", str(cmake_dir), "-j", jobs])

        # build_lib holds nothing else (setuptools has no packages of its
        # own here), so it is emptied first: a kept work folder must not
        # carry files of an earlier build into this one.
        build_lib = Path(self.build_lib)
        shutil.rmtree(build_lib, ignore_errors=True)
        shutil.copytree(cmake_dir / "pkg", build_lib,
                        ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
        self.copied = sorted(str(p) for p in build_lib.rglob("*") if p.is_file())

    def run_step(self, what, command):
        print(" ".join(command), flush=True)
        try:
            subprocess.run(command, check=True)
        except subprocess.CalledProcessError as error:
            raise ExecError(f"{what} failed (status {error.returncode}); "
                            "its output above says why") from None

    def get_outputs(self):
        return getattr(self, "copied", [])


if __name__ == "__main__":
    WORK_DIR = work_dir()
    setup(
        # Nothing for setuptools to find in the source tree: the importable tree
        # comes from the CMake build.  (Said here rather than under
        # [tool.setuptools] in pyproject.toml, which setuptools 66 still calls
        # beta and warns about.)
        packages=[],
        py_modules=[],
        # One extension standing for the whole CMake project: it makes the wheel
        # specific to this interpreter and platform and gives build_ext its turn.
        ext_modules=[Extension("roraruva.completionsbuilder", sources=[])],
        cmdclass={"build_ext": build_with_cmake},
        options={
            "build": {"build_base": str(WORK_DIR / "setuptools")},
            "egg_info": {"egg_base": str(WORK_DIR)},
        },
    )
