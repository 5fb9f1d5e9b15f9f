"""One engine workspace per server workspace, kept between requests."""

import gc
import os
import sys
import threading
import time
import weakref

from pylsp import uris
from pylsp.workspace import Workspace

from roraruva.lsp import plugin, sessions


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
