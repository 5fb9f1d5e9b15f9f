"""Fixtures shared by every test: an engine, a scene over it, and a clean
sibling control block (counters at zero, no fault armed) around each test."""

import pytest

from roraruva import _siblingcontrol, inferenceengine
from scene import Scene

# tests/package checks an installed package from a virtual environment; the
# package gate of scripts/test.sh runs it.  This suite runs on the build tree.
collect_ignore = ["package"]


@pytest.fixture(autouse=True)
def siblings():
    """The sibling control module, reset before and after the test."""
    _siblingcontrol.clear_fault()
    _siblingcontrol.reset()
    yield _siblingcontrol
    _siblingcontrol.clear_fault()
    _siblingcontrol.reset()


@pytest.fixture
def engine():
    return inferenceengine.CInferenceEngine()


@pytest.fixture
def scene(engine):
    return Scene(engine)
