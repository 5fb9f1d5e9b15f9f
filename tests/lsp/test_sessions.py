"""One engine workspace per server workspace and target interpreter, kept
between requests; the target chosen by the settings or found beside the
project."""

import gc
import logging
import os
import sys
import threading
import time
import weakref

import pytest

from pylsp import uris
from pylsp.workspace import Workspace

from lsphelp import labels
from roraruva.lsp import plugin, sessions
from roraruva.workspace import environment
from roraruva.workspace.environment import Environment


def test_one_workspace_per_server_workspace_kept_between_requests(server, tmp_path):
    first = sessions.session_for(server.workspace)
    assert sessions.session_for(server.workspace) is first
    assert first.workspace is first.workspace
    other = Workspace(uris.from_fs_path(str(tmp_path)), None, server.config)
    assert sessions.session_for(other) is not first


def test_session_goes_with_its_server_workspace(server, tmp_path):
    other = Workspace(uris.from_fs_path(str(tmp_path)), None, server.config)
    session = weakref.ref(sessions.session_for(other))
    del other
    gc.collect()
    assert session() is None


def test_search_path_puts_the_root_first(tmp_path):
    path = sessions.search_path(str(tmp_path))
    assert path[0] == str(tmp_path) and path.count(str(tmp_path)) == 1
    assert set(path[1:]) >= {os.path.abspath(entry) for entry in sys.path if entry} - {str(tmp_path)}


def test_search_path_without_a_root_folder(tmp_path):
    assert sessions.search_path(None) == sessions.search_path(str(tmp_path / "missing"))


def test_project_modules_found_from_the_root(server):
    # tests/test_app.py imports app from the root, which is no package.
    server.write({"app/__init__.py": "def run(): pass\n"})
    document, position = server.open("tests/test_app.py", "import app\napp.|")
    items = plugin.pylsp_completions(server.config, server.workspace, document, position)
    assert "run" in [item["label"] for item in items]


def test_search_path_order(tmp_path):
    target = Environment("/x/python", (3, 11, 2), ("/lib/one", "", str(tmp_path)))
    path = sessions.search_path(str(tmp_path), ("src", "/abs/extra", "~/mine"), target)
    assert path == [str(tmp_path / "src"), "/abs/extra", os.path.expanduser("~/mine"), str(tmp_path),
                    "/lib/one", os.path.abspath(os.curdir)]


@pytest.fixture(autouse=True)
def fresh_answers(monkeypatch):
    monkeypatch.delenv("VIRTUAL_ENV", raising=False)
    environment.forget_known()
    yield
    environment.forget_known()


def make_venv(folder, site):
    """A virtual environment's layout over the running interpreter, with
    `site` modules (name -> text) in its site-packages."""
    (folder / "bin").mkdir(parents=True)
    (folder / "pyvenv.cfg").write_text(f"home = {os.path.dirname(sys.executable)}\n")
    (folder / "bin" / "python").symlink_to(os.path.realpath(sys.executable))
    packages = folder / "lib" / f"python{sys.version_info[0]}.{sys.version_info[1]}" / "site-packages"
    packages.mkdir(parents=True)
    for name, text in site.items():
        (packages / name).write_text(text)
    return folder / "bin" / "python"


def complete(server, relative, text):
    document, position = server.open(relative, text)
    return labels(plugin.pylsp_completions(server.config, server.workspace, document, position))


def test_venv_in_the_root_is_the_target(server):
    make_venv(server.root / ".venv", {"teapot.py": "def brew(): pass\n"})
    assert "brew" in complete(server, "app.py", "import teapot\nteapot.|")


def test_python_setting_chooses_the_target(server, tmp_path):
    python = make_venv(tmp_path / "elsewhere", {"teapot.py": "def brew(): pass\n"})
    assert complete(server, "app.py", "import teapot\nteapot.|") == []
    server.settings(python=str(python))
    assert "brew" in complete(server, "app.py", "import teapot\nteapot.|")
    session = sessions.session_for(server.workspace)
    assert session.workspace_for(server.config, str(server.root / "app.py")).environment.executable == str(python)
    # A relative path is taken from the root, as extra_paths are.
    make_venv(server.root / "envs" / "dev", {"teapot.py": "def steep(): pass\n"})
    server.settings(python="envs/dev/bin/python")
    assert "steep" in complete(server, "app.py", "import teapot\nteapot.|")
    # Back to the server's own interpreter: its workspace is still there.
    server.settings(python=None)
    assert session.workspace_for(server.config, str(server.root / "app.py")) is session.workspace


def test_prewarm_warms_the_workspace_of_the_roots_target(server):
    python = make_venv(server.root / ".venv", {"teapot.py": "def brew(): pass\n"})
    plugin.start_prewarm(server.config, server.workspace, ("teapot",)).join(timeout=120)
    session = sessions.session_for(server.workspace)
    with session.serving():
        target = session.workspace_for(server.config, str(server.root / "app.py"))
    assert target.environment.executable == str(python)
    assert "teapot" in {module.name for module in target.registry.by_loc.values()}


def test_extra_paths_come_first(server):
    server.write({"vendor/teapot.py": "def brew(): pass\n", "teapot.py": "def other(): pass\n"})
    assert "other" in complete(server, "app.py", "import teapot\nteapot.|")
    server.settings(extra_paths=["vendor"])
    found = complete(server, "sub/app.py", "import teapot\nteapot.|")
    assert "brew" in found and "other" not in found


def test_python_that_is_no_interpreter_is_logged_once(server, tmp_path, caplog):
    server.settings(python=str(tmp_path / "missing"))
    with caplog.at_level(logging.WARNING, logger="roraruva.lsp.sessions"):
        for _ in range(2):
            assert "path" in complete(server, "app.py", "import os\nos.|")
    [record] = caplog.records
    assert record.getMessage() == (f"roraruva: pylsp.plugins.roraruva.python {tmp_path / 'missing'}: "
                                   f"not a Python interpreter (No such file or directory); using {sys.executable}")


def test_missing_module_is_logged_once(server, caplog):
    with caplog.at_level(logging.WARNING, logger="roraruva.lsp.sessions"):
        for text in ("import nowhere\nnowhere.|", "import nowhere\nx = 1\nnowhere.|"):
            assert complete(server, "app.py", text) == []
    assert [record.getMessage() for record in caplog.records] == [
        f"roraruva: module 'nowhere' not found in {sys.executable}'s path"]


def test_background_work_gives_way_to_requests():
    """A step of background work starts only when no request waits or holds
    the workspace, and none ended within the quiet time."""
    session = sessions.Session(None, make=lambda path: object())
    order = []
    started = threading.Event()

    def background():
        started.set()
        with session.background(quiet=0.2):
            order.append(("background", time.monotonic()))

    with session.serving():
        worker = threading.Thread(target=background)
        worker.start()
        started.wait(5)
        time.sleep(0.1)
        order.append(("request", time.monotonic()))
    ended = time.monotonic()
    worker.join(5)
    assert [what for what, _ in order] == ["request", "background"]
    assert order[1][1] - ended >= 0.19      # the quiet time after the request
