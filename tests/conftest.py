"""Fixtures shared by every test: an engine, a scene over it, a clean sibling
control block (counters at zero, no fault armed) around each test, the fault
switch, and the two forms of an operation (see scene.py); for the workspace,
command and plugin tests, a project folder written from a table of files
(`project`, see projectfiles.py) and one model cache folder per session.
Their texts mark the cursor with `|` (textcursor.py)."""

import pytest

import scene as vocabulary
from projectfiles import write_files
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


@pytest.fixture(scope="session")
def model_cache(tmp_path_factory):
    """One model cache folder for the session: the standard library's stubs
    are parsed once, not once per test."""
    return str(tmp_path_factory.mktemp("models"))


@pytest.fixture
def root(tmp_path):
    """The test's project folder (`project` makes it)."""
    return tmp_path / "proj"


@pytest.fixture
def project(root):
    """project(files) writes files under `root` (relative path -> text,
    dedented, or bytes) and returns `root`; the folder exists from the start."""
    root.mkdir(parents=True, exist_ok=True)
    return lambda files: write_files(root, files)
