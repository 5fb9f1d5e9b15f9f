"""Fixtures shared by every test: an engine, a scene over it, a clean sibling
control block (counters at zero, no fault armed) around each test, the fault
switch, and the two forms of an operation (see scene.py)."""

import pytest

import scene as vocabulary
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


@pytest.fixture
def fault():
    """fault(n, exc_type=RuntimeError) makes the n-th sibling call counted from
    now raise; it is switched off after the test."""
    return vocabulary.fail_at


@pytest.fixture(params=vocabulary.FORMS, ids=lambda form: form.name)
def form(request):
    """The interpreter method or the direct operation, for a table of cases
    that holds for both."""
    return request.param
