"""Prewarming: the modules a first request needs are loaded through the
registry, so their models reach the model cache under its own keys (a
changed file is still noticed), the process keeps them loaded with their
names resolved, and a caller that shares the workspace holds its lock one
module at a time."""

import contextlib

from roraruva.workspace.prewarm import PREWARM_PATH, prewarm, prewarm_module
from roraruva.workspace.workspace import Workspace
from wshelp import cursor, names


def fresh_workspace(root, cache):
    return Workspace([str(root)], stdlib_stubs=None, cache_dir=str(cache))


def test_modules_are_loaded_and_the_missing_named(workspace):
    report = prewarm(workspace, ["no_such_module_here", "os.path", "os"])
    assert report.loaded == ["os.path", "os"] and report.missing == ["no_such_module_here"]
    loads = workspace.registry.loads
    assert workspace.registry.module_named("os") and workspace.registry.module_named("typing")
    assert workspace.registry.loads == loads
    # The buffer the attributes were completed in is gone again.
    assert workspace.registry.cache.GetLocation(PREWARM_PATH) not in workspace.registry.by_loc


def test_a_request_after_it_loads_nothing_more(workspace, root):
    prewarm(workspace, ["builtins", "typing", "os"])
    loads = workspace.registry.loads
    text, line, column = cursor("import os\nos.|")
    assert "getcwd" in names(workspace.completions(str(root / "main.py"), line, column, text))
    assert workspace.registry.loads == loads + 1          # the buffer itself


def test_models_reach_the_cache_a_new_process_reads(project, tmp_path):
    root = project({"shop.py": "def buy(): pass\n"})
    cache = tmp_path / "models"
    prewarm(fresh_workspace(root, cache), ["shop"], attributes=False)
    later = fresh_workspace(root, cache)
    assert prewarm_module(later, "shop", attributes=False)
    assert (later.registry.model_cache.hits, later.registry.model_cache.misses) == (1, 0)


def test_a_changed_file_is_still_noticed(project, tmp_path):
    root = project({"shop.py": "def buy(): pass\n"})
    cache = tmp_path / "models"
    prewarm(fresh_workspace(root, cache), ["shop"], attributes=False)
    (root / "shop.py").write_text("def buy(): pass\ndef sell(): pass\n")
    later = fresh_workspace(root, cache)
    text, line, column = cursor("import shop\nshop.|")
    assert {"buy", "sell"} <= names(later.complete(str(root / "main.py"), line, column, text))
    assert later.registry.model_cache.hits == 0


def test_the_lock_is_held_per_step_and_stopping_is_heard(workspace):
    held = []

    @contextlib.contextmanager
    def lock():
        held.append(len(held))
        yield

    assert prewarm(workspace, ["os", "sys"], lock=lock, attributes=False).loaded == ["os", "sys"]
    assert held == [0, 1]
    assert prewarm(workspace, ["sys", "no_such_module_here"], lock=lock).loaded == ["sys"]
    assert held == [0, 1, 2, 3, 4]      # loading and resolving sys, looking for the other
    calls = iter([True, False])
    report = prewarm(workspace, ["sys", "os"], keep_going=lambda: next(calls), attributes=False)
    assert report.loaded == ["sys"] and report.missing == []


def test_a_module_that_fails_to_load_is_skipped(workspace, monkeypatch):
    real = workspace.registry.module_named

    def failing(name, from_file=None):
        if name == "os":
            raise OSError("disk gone")
        return real(name, from_file)
    monkeypatch.setattr(workspace.registry, "module_named", failing)
    report = prewarm(workspace, ["os", "sys"], attributes=False)
    assert report.loaded == ["sys"] and report.missing == ["os"]
