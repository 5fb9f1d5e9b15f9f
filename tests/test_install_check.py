"""The package installs on CPython 3.11 only: setup.py stops any other
interpreter with one line saying so, before it imports anything else."""

import importlib.util
import os
import subprocess
import sys

import pytest

SETUP = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "setup.py")


@pytest.fixture(scope="module")
def setup_module():
    # Imported under another name than __main__: only the definitions run.
    module_spec = importlib.util.spec_from_file_location("roraruva_setup", SETUP)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


@pytest.mark.parametrize("version, implementation, problem", [
    ((3, 11, 2, "final", 0), "cpython", None),
    ((3, 11, 0), "cpython", None),
    ((3, 12, 1), "cpython", "this is CPython 3.12.1"),
    ((3, 10, 13), "cpython", "this is CPython 3.10.13"),
    ((2, 7, 18), "cpython", "this is CPython 2.7.18"),
    ((3, 11, 0), "pypy", "this is PyPy 3.11.0"),
    ((3, 11, 0), "graalpy", "this is graalpy 3.11.0"),
])
def test_interpreter_check(setup_module, version, implementation, problem):
    found = setup_module.interpreter_problem(version, implementation)
    if problem is None:
        assert found is None
    else:
        assert "\n" not in found
        assert found.startswith("roraruva's native modules target CPython 3.11; " + problem)


def test_this_interpreter_passes_the_check():
    result = subprocess.run([sys.executable, SETUP, "--version"], capture_output=True, text=True, timeout=120,
                            cwd=os.path.dirname(SETUP))
    assert (result.returncode, result.stdout.strip()) == (0, "0.1.0"), result.stderr
