"""The target environment: which interpreter is chosen for a file, what it
is asked and how its answer is checked and kept, and a workspace that
completes against it."""

import json
import os
import stat
import sys
import time

import pytest

from roraruva.workspace import environment
from roraruva.workspace.environment import Environment, QueryError
from roraruva.workspace.workspace import Workspace
from wshelp import cursor, names

BASE = "/usr/bin/python3.11"
VERSION = tuple(sys.version_info[:3])


@pytest.fixture(autouse=True)
def fresh_answers():
    """Answers kept in memory by one test are no other test's."""
    environment.forget_known()
    yield
    environment.forget_known()


def make_venv(folder, *, interpreter=BASE, config=True, site=None):
    """A virtual environment's layout: pyvenv.cfg and bin/python, a link to
    `interpreter`; `site` modules (name -> text) in its site-packages."""
    (folder / "bin").mkdir(parents=True)
    if config:
        (folder / "pyvenv.cfg").write_text(f"home = {os.path.dirname(BASE)}\ninclude-system-site-packages = false\n")
    if interpreter is not None:
        (folder / "bin" / "python").symlink_to(interpreter)
    packages = folder / "lib" / f"python{VERSION[0]}.{VERSION[1]}" / "site-packages"
    packages.mkdir(parents=True)
    for name, text in (site or {}).items():
        (packages / name).write_text(text)
    return folder


def script(path, body):
    """An executable shell script standing for an interpreter."""
    path.write_text("#!/bin/sh\n" + body + "\n")
    path.chmod(0o755)
    return path


def answer(version=(3, 11, 2), **changes):
    fields = {"path": ["/lib/a", "/lib/b"], "version": list(version), "platform": "linux",
              "stdlib": "/lib/a", "builtins": ["sys"], "prefixes": ["/p", "/p"]}
    fields.update(changes)
    return json.dumps(fields)


def counting_interpreter(folder, output):
    """A fake interpreter that prints `output` and counts its runs in `runs`."""
    return script(folder / "python", f"echo run >> {folder / 'runs'}\ncat <<'EOF'\n{output}\nEOF")


def runs(folder):
    path = folder / "runs"
    return len(path.read_text().splitlines()) if path.exists() else 0


# ---- choosing the interpreter -----------------------------------------------------------------


# Layouts: folders ending in "/" are virtual environments (pyvenv.cfg and
# bin/python), other entries empty files.  The file completed is
# proj/pkg/mod.py; the answer is the venv chosen (relative), or None for
# the running interpreter.
@pytest.mark.parametrize("layout, environ, root, expected", [
    (["proj/pyproject.toml", "proj/.venv/"], {}, None, "proj/.venv"),
    (["proj/setup.cfg", "proj/venv/"], {}, None, "proj/venv"),
    (["proj/.git", "proj/.venv/", "proj/venv/"], {}, None, "proj/.venv"),      # .venv before venv
    (["proj/setup.py", "proj/pkg/.venv/"], {}, None, "proj/pkg/.venv"),        # the nearest, inside the project
    (["proj/pyproject.toml", ".venv/"], {}, None, None),                       # above the project root: not its own
    (["proj/.venv/"], {}, None, "proj/.venv"),                                 # no project: up from the file
    ([".venv/"], {}, None, ".venv"),
    ([".venv/"], {}, "proj", None),                                            # the editor's folder is the root
    (["proj/.venv/", "active/"], {"VIRTUAL_ENV": "active"}, None, "active"),   # $VIRTUAL_ENV first
    (["proj/.venv/"], {"VIRTUAL_ENV": "gone"}, None, "proj/.venv"),            # ... when it is a venv
    (["proj/pyproject.toml", "proj/.venv/bin/python"], {}, None, None),       # no pyvenv.cfg: not a venv
    ([], {}, None, None),
])
def test_choose_interpreter(tmp_path, layout, environ, root, expected):
    top = tmp_path / "top"
    (top / "proj" / "pkg").mkdir(parents=True)
    for entry in layout:
        if entry.endswith("/"):
            make_venv(top / entry.rstrip("/"))
        else:
            (top / entry).parent.mkdir(parents=True, exist_ok=True)
            (top / entry).touch()
    environ = {key: str(top / value) for key, value in environ.items()}
    executable, origin = environment.choose_interpreter(
        str(top / "proj" / "pkg" / "mod.py"), root=str(top / root) if root else None, environ=environ)
    if expected is None:
        assert executable is None and origin == "the running interpreter"
    else:
        assert executable == str(top / expected / "bin" / "python")


def test_explicit_interpreter_comes_first(tmp_path):
    make_venv(tmp_path / ".venv")
    executable, origin = environment.choose_interpreter(
        str(tmp_path / "a.py"), "~/py/bin/python", environ={"VIRTUAL_ENV": str(tmp_path / ".venv")})
    assert executable == os.path.expanduser("~/py/bin/python") and origin == "--python"


# ---- asking it ---------------------------------------------------------------------------


def test_a_venv_answers_its_own_path(tmp_path):
    venv = make_venv(tmp_path / ".venv", site={"teapot.py": "X = 1\n"})
    found = environment.query(str(venv / "bin" / "python"), cache_dir=None)
    site = str(venv / "lib" / f"python{VERSION[0]}.{VERSION[1]}" / "site-packages")
    assert found.executable == str(venv / "bin" / "python")      # the link, not what it points to
    assert found.version == VERSION and found.reading == VERSION and found.version_note() is None
    assert site in found.sys_path and found.prefixes[0] == str(venv)
    assert found.stdlib[0] == os.path.dirname(os.__file__) and "sys" in found.builtin_modules


@pytest.mark.parametrize("body, reason", [
    ("exec sleep 30", "no answer within 0.5 s"),
    ("sleep 30 & echo started", "no answer within 0.5 s"),     # a child holding the output pipe
    ("echo 'Python 3.11.2'", "its answer is not JSON"),
    ("echo '[1, 2]'", "its answer is not a JSON object"),
    ("echo 'broken venv' >&2; exit 3", "exit status 3: broken venv"),
    ("head -c 2000000 /dev/zero", "its answer is too long"),
])
def test_an_interpreter_that_does_not_answer(tmp_path, body, reason):
    fake = script(tmp_path / "python", body)
    start = time.monotonic()
    with pytest.raises(QueryError) as raised:
        environment.query(str(fake), timeout=0.5, cache_dir=None)
    assert time.monotonic() - start < 10
    assert str(raised.value) == f"{fake}: not a Python interpreter ({reason})"
    # The failure is kept: a hanging interpreter costs its time limit once.
    start = time.monotonic()
    with pytest.raises(QueryError):
        environment.query(str(fake), timeout=0.5, cache_dir=None)
    assert time.monotonic() - start < 0.3


@pytest.mark.parametrize("make, reason", [
    (lambda path: path, "No such file or directory"),
    (lambda path: path.mkdir() or path, "not an executable file"),
    (lambda path: (path.write_text("print(1)"), path)[1], "not an executable file"),
])
def test_not_an_interpreter_at_all(tmp_path, make, reason):
    target = make(tmp_path / "python")
    with pytest.raises(QueryError, match=reason):
        environment.query(str(target), cache_dir=None)


@pytest.mark.parametrize("output, problem", [
    (answer(), None),
    ("", "not JSON"),
    (b"\xff\xfe", "not JSON"),
    ("null", "not a JSON object"),
    (answer(version=(3, 11)), "'version' is not three integers"),
    (answer(version=("3", "11", "2")), "'version' is not three integers"),
    (answer(version=(3, 11, True)), "'version' is not three integers"),
    (answer(path="/lib/a"), "'path' is not a list of strings"),
    (answer(path=["/lib/a", 7]), "'path' is not a list of strings"),
    (answer(builtins=None), "'builtins' is not a list of strings"),
    (answer(platform=None), "'platform' or 'stdlib' is not a string"),
    (json.dumps({"version": [3, 11, 2]}), "is not a"),
])
def test_answers_are_checked(output, problem):
    if problem is None:
        found = environment.parse_answer("/x/python", output)
        assert (found.version, found.sys_path, found.stdlib) == ((3, 11, 2), ("/lib/a", "/lib/b"),
                                                                 ("/lib/a", "/lib/a/lib-dynload"))
    else:
        with pytest.raises(QueryError, match=problem):
            environment.parse_answer("/x/python", output)


@pytest.mark.parametrize("version, reading, note", [
    ((3, 11, 2), (3, 11, 2), None),
    ((3, 8, 10), (3, 8, 10), None),
    ((3, 7, 9), (3, 8, 0), "is Python 3.7.9; this engine reads 3.8 to 3.11, so its modules and stubs are read as 3.8's"),
    ((2, 7, 18), (3, 8, 0), "read as 3.8's"),
    ((3, 12, 1), (3, 11, 0), "is Python 3.12.1; this engine reads 3.8 to 3.11, so its modules and stubs are read as 3.11's"),
])
def test_versions_outside_what_the_engine_reads(version, reading, note):
    target = Environment("/x/python", version, ())
    assert target.reading == reading
    assert (target.version_note() is None) if note is None else note in target.version_note()


def test_an_interpreter_without_isolated_mode_is_asked_without_it(tmp_path):
    """Before 3.4 there is no -I: such an interpreter can still say its version."""
    fake = script(tmp_path / "python2", f"""if [ "$1" = -I ]; then echo "Unknown option: -I" >&2; exit 2; fi
[ "$1 $2" = "-E -s" ] && echo '{answer(version=(2, 7, 18))}'""")
    found = environment.query(str(fake), cache_dir=None)
    assert found.version == (2, 7, 18) and found.reading == (3, 8, 0)


def test_old_interpreter_is_read_as_the_nearest_version(tmp_path):
    fake = counting_interpreter(tmp_path, answer(version=(3, 6, 9)))
    found = environment.find_environment(str(tmp_path / "a.py"), str(fake), cache_dir=None)
    assert found.version == (3, 6, 9) and found.reading == (3, 8, 0)
    assert found.version_note().startswith(f"{fake} is Python 3.6.9")


def test_answers_are_kept_in_memory_and_on_disk(tmp_path):
    cache = tmp_path / "cache" / "interpreters"
    fake = counting_interpreter(tmp_path, answer())
    first = environment.query(str(fake), cache_dir=str(cache))
    assert environment.query(str(fake), cache_dir=str(cache)) == first and runs(tmp_path) == 1
    environment.forget_known()                      # a new process: from the disk
    assert environment.query(str(fake), cache_dir=str(cache)) == first and runs(tmp_path) == 1
    assert stat.S_IMODE(cache.stat().st_mode) == 0o700
    [entry] = cache.iterdir()
    assert stat.S_IMODE(entry.stat().st_mode) == 0o600
    # A changed interpreter is asked again.
    time.sleep(0.01)
    counting_interpreter(tmp_path, answer(version=(3, 10, 4)))
    os.utime(fake, ns=(time.time_ns(), time.time_ns()))
    assert environment.query(str(fake), cache_dir=str(cache)).version == (3, 10, 4) and runs(tmp_path) == 2


@pytest.mark.parametrize("spoil", [
    lambda entry: entry.write_text("{not json"),
    lambda entry: entry.write_text(json.dumps({"identity": "another", "answer": json.loads(answer())})),
    lambda entry: entry.write_text(json.dumps({"identity": json.loads(entry.read_text())["identity"],
                                               "answer": {"version": "3.11"}})),
    # A link put in its place is not followed.
    lambda entry: (entry.with_suffix(".real").write_text(entry.read_text()), entry.unlink(),
                   entry.symlink_to(entry.with_suffix(".real"))),
])
def test_a_spoilt_disk_entry_is_asked_again(tmp_path, spoil):
    cache = tmp_path / "cache"
    fake = counting_interpreter(tmp_path, answer())
    environment.query(str(fake), cache_dir=str(cache))
    [entry] = cache.iterdir()
    spoil(entry)
    environment.forget_known()
    assert environment.query(str(fake), cache_dir=str(cache)).version == (3, 11, 2)
    assert runs(tmp_path) == 2


def test_cache_folder_that_is_not_private_is_not_written(tmp_path):
    (tmp_path / "elsewhere").mkdir()
    (tmp_path / "cache").symlink_to(tmp_path / "elsewhere")
    fake = counting_interpreter(tmp_path, answer())
    environment.query(str(fake), cache_dir=str(tmp_path / "cache"))
    assert list((tmp_path / "elsewhere").iterdir()) == []


def test_default_cache_folder(monkeypatch, tmp_path):
    monkeypatch.setenv("RORARUVA_CACHE_DIR", str(tmp_path / "models"))
    assert environment.default_cache_directory() == str(tmp_path / "models" / "interpreters")
    monkeypatch.delenv("RORARUVA_CACHE_DIR")
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "xdg"))
    assert environment.default_cache_directory() == str(tmp_path / "xdg" / "roraruva" / "interpreters")
    monkeypatch.delenv("XDG_CACHE_HOME")
    monkeypatch.setenv("HOME", "relative")
    assert environment.default_cache_directory() is None


# ---- finding it for a file ---------------------------------------------------------------------


def test_the_running_interpreter_is_not_asked(tmp_path):
    found = environment.find_environment(str(tmp_path / "a.py"), environ={})
    assert found == environment.running() and found.sys_path == tuple(sys.path)
    assert environment.find_environment(str(tmp_path / "a.py"), sys.executable, environ={}) == found


def test_explicit_interpreter_that_fails_is_an_error(tmp_path):
    with pytest.raises(QueryError, match="not a Python interpreter"):
        environment.find_environment(str(tmp_path / "a.py"), str(tmp_path / "nothing"), environ={})


@pytest.mark.parametrize("make, reason", [
    (lambda python: script(python, "echo garbage"), "its answer is not JSON"),
    (lambda python: python.symlink_to(python.parent / "python3.99"), "No such file or directory"),   # base gone
])
def test_a_found_interpreter_that_fails_falls_back_with_a_note(tmp_path, make, reason):
    venv = make_venv(tmp_path / ".venv", interpreter=None)
    make(venv / "bin" / "python")
    found = environment.find_environment(str(tmp_path / "a.py"), environ={}, cache_dir=None)
    assert found == environment.running()
    [note] = found.notes
    assert note.startswith(f"{venv}/bin/python: not a Python interpreter ({reason})")
    assert note.endswith(f"(from the virtual environment {venv}); using {sys.executable}")


# ---- a workspace over it --------------------------------------------------------------------


def complete(workspace, path, marked):
    text, line, column = cursor(marked)
    path.write_text(text)
    return names(workspace.complete(str(path), line, column, text))


def test_workspace_completes_from_the_venv(tmp_path, model_cache):
    venv = make_venv(tmp_path / ".venv", site={
        "teapot.py": "import nowhere as helper\n\ndef brew(kind):\n    return kind\n\nVOLUME = 2\n"})
    target = environment.find_environment(str(tmp_path / "app.py"), environ={}, cache_dir=None)
    assert target.executable == str(venv / "bin" / "python")
    missing = []
    workspace = Workspace(environment=target, cache_dir=model_cache, on_missing_module=missing.append)
    assert {"brew", "VOLUME", "helper"} <= complete(workspace, tmp_path / "app.py", "import teapot\nteapot.|")
    # The venv's own module's missing import is its business.
    complete(workspace, tmp_path / "app.py", "import teapot\nteapot.helper.|")
    assert missing == []
    # Not the running interpreter's packages: the venv has no system site.
    assert complete(workspace, tmp_path / "app.py", "import pytest\npytest.|") == set()
    complete(workspace, tmp_path / "app.py", "import pytest\nimport os.path\nfrom pytest import |")
    assert missing == ["pytest"]                # told once


STUBS = {
    "VERSIONS": "mod: 3.0-\nlater: 3.10-\n",
    "mod.pyi": "import sys\nif sys.version_info >= (3, 10):\n    def fresh() -> int: ...\ndef steady() -> int: ...\n",
    "later.pyi": "X: int\n",
}


@pytest.mark.parametrize("version, mod_names, later_names, missing", [
    ((3, 11, 2), {"fresh", "steady"}, {"X"}, []),
    ((3, 9, 1), {"steady"}, set(), ["later"]),
    ((3, 7, 3), {"steady"}, set(), ["later"]),          # read as 3.8
    ((3, 12, 0), {"fresh", "steady"}, {"X"}, []),       # read as 3.11
])
def test_the_target_version_chooses_the_stubs(tmp_path, version, mod_names, later_names, missing):
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    for name, text in STUBS.items():
        (stubs / name).write_text(text)
    (tmp_path / "proj").mkdir()
    target = Environment("/x/python", version, (str(tmp_path / "proj"),), builtin_modules=("sys",))
    told = []
    workspace = Workspace(environment=target, stdlib_stubs=str(stubs), cache_dir=None, on_missing_module=told.append)
    app = tmp_path / "proj" / "app.py"
    public = {name for name in complete(workspace, app, "import mod\nmod.|") if not name.startswith("_")}
    assert public == mod_names
    public = {name for name in complete(workspace, app, "import later\nlater.|") if not name.startswith("_")}
    assert public == later_names and told == missing


def test_search_path_given_beside_the_environment_wins(tmp_path):
    (tmp_path / "mine").mkdir()
    (tmp_path / "mine" / "only_here.py").write_text("Y = 1\n")
    target = Environment("/x/python", VERSION, (str(tmp_path),))
    workspace = Workspace([str(tmp_path / "mine")], environment=target, cache_dir=None)
    assert workspace.finder.search_path == (str(tmp_path / "mine"),)
    assert workspace.finder.python_version == VERSION[:2]
