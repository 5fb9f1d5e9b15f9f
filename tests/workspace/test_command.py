"""`python3.11 -m roraruva.complete FILE LINE:COL [--json]` (and
`FILE:LINE:COL`, `--python`) end to end, on a small package the test
writes and on a virtual environment."""

import json
import os
import subprocess
import sys

import pytest

from roraruva import complete as command
from roraruva._commands import program_name
from roraruva.workspace import environment

PACKAGE = {
    "tool/__init__.py": "",
    "tool/model.py": """
        class Record:
            def __init__(self, key, *, ttl=60):
                self.key = key

            def dump(self):
                return {}
        """,
    "app.py": """
        import os
        from tool.model import Record

        r = Record("k")
        r.d
        Record(
        def broken(:
        """,
}


# The package tree this test imports, for the command's own process.
PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(command.__file__)))


def run(root, *args, cache):
    env = dict(os.environ, RORARUVA_CACHE_DIR=cache, PYTHONPATH=PACKAGE_ROOT)
    env.pop("VIRTUAL_ENV", None)
    return subprocess.run([sys.executable, "-m", "roraruva.complete", *args], cwd=root, env=env,
                          capture_output=True, text=True, timeout=120)


@pytest.fixture
def app(project):
    return project(PACKAGE)


def test_plain_output(app, model_cache):
    result = run(app, "app.py", "6:3", cache=model_cache)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert [line.split()[0] for line in lines] == ["dump"]
    assert "method" in lines[0]


def test_json_output(app, model_cache):
    result = run(app, "app.py", "7:7", "--json", cache=model_cache)
    assert result.returncode == 0, result.stderr
    items = json.loads(result.stdout)
    found = {item["name"]: item for item in items}
    assert {"key=", "ttl="} <= set(found) and "self=" not in found
    assert all(isinstance(item["domains"], list) for item in items)
    # ranked: the call's keyword arguments first, each item's rank its place
    assert [item["name"] for item in items][:2] == ["key=", "ttl="]
    assert [item["rank"] for item in items] == list(range(len(items)))
    assert found["key="]["kind"] == "keyword" and found["Record"]["kind"] == "class"
    assert found["Record"]["signature"] == "Record()" and "signature" not in found["key="]


@pytest.mark.parametrize("source, position, first", [
    # best matches first, then the innermost scope's names, public before _private
    ("import os\nos.getc", "2:7", ["getcwd", "getcwdb"]),
    ("def f():\n    Basket = 1\n    bas", "3:7", ["Basket", "BaseException"]),
    ("def g(zone, zoom=0): pass\ng(1, zo", "2:7", ["zoom="]),
])
def test_plain_output_is_ranked(app, model_cache, source, position, first):
    (app / "ranked.py").write_text(source)
    result = run(app, "ranked.py", position, cache=model_cache)
    assert result.returncode == 0, result.stderr
    assert [line.split()[0] for line in result.stdout.splitlines()][:len(first)] == first


def test_module_attributes_in_process(app, capsys, monkeypatch, model_cache):
    monkeypatch.setenv("RORARUVA_CACHE_DIR", model_cache)
    (app / "probe.py").write_text("import os\nos.pa")
    assert command.main([str(app / "probe.py"), "2:5"]) == 0
    out = capsys.readouterr().out.split()
    assert "path" in out and "pardir" in out


@pytest.mark.parametrize("args, message", [
    (["missing.py", "1:0"], "no such file"),
    (["app.py", "99:0"], "position outside the file"),
    (["app.py", "1:80"], "position outside the file"),
    (["app.py", "0:0"], "position outside the file"),
    (["app.py", "five"], "is not LINE:COL"),
    (["binary.py", "1:0"], "binary"),
    (["latin.py", "1:0"], "cannot be decoded"),
])
def test_errors(app, project, capsys, monkeypatch, model_cache, args, message):
    project({"binary.py": b"\x00\x01\x02", "latin.py": b"x = '\xe9t\xe9'\n"})
    monkeypatch.chdir(app)
    monkeypatch.setenv("RORARUVA_CACHE_DIR", model_cache)
    assert command.main(args) == 2
    captured = capsys.readouterr()
    assert captured.out == ""
    error = captured.err.strip()
    assert "\n" not in error and message in error and args[0] in error


def test_a_pipe_or_a_device_named_py_is_not_read(app, model_cache):
    """Reading either would block the command or never end."""
    os.mkfifo(app / "pipe.py")
    (app / "zero.py").symlink_to("/dev/zero")
    (app / "main.py").write_text("import pipe, zero\npipe.")
    for name in ("pipe.py", "zero.py"):
        result = run(app, name, "1:0", cache=model_cache)
        assert (result.returncode, result.stdout) == (2, "")
        assert result.stderr == f"{name}: is not a regular file (a pipe, a socket or a device): not read\n"
    assert run(app, "main.py", "2:5", cache=model_cache).returncode == 0


def test_help_names_the_position_convention(capsys):
    with pytest.raises(SystemExit) as stop:
        command.main(["--help"])
    assert stop.value.code == 0
    text = " ".join(capsys.readouterr().out.split())
    assert "1-based" in text and "0-based" in text


def test_bad_arguments_exit_2(capsys):
    with pytest.raises(SystemExit) as stop:
        command.main(["only-a-file.py"])
    assert stop.value.code == 2


@pytest.mark.parametrize("argv0, expected", [
    ("/home/u/venvs/roraruva/bin/roraruva-complete", "roraruva-complete"),
    ("roraruva-complete", "roraruva-complete"),
    ("/build/pkg/roraruva/complete.py", "python3.11 -m roraruva.complete"),    # -m
    ("-c", "python3.11 -m roraruva.complete"),
    ("", "python3.11 -m roraruva.complete"),
])
def test_program_name_as_invoked(argv0, expected):
    assert program_name(argv0, "roraruva.complete") == expected


def test_usage_names_the_module_form(app, model_cache):
    result = run(app, "--help", cache=model_cache)
    assert result.stdout.startswith("usage: python3.11 -m roraruva.complete {FILE LINE:COL | FILE:LINE:COL}")


@pytest.mark.parametrize("first, second, expected", [
    ("app.py", "6:3", ("app.py", 6, 3, "app.py:6:3")),                 # 0-based column
    ("app.py:6:4", None, ("app.py", 6, 3, "app.py:6:4")),              # 1-based column
    ("app.py:6:4:", None, ("app.py", 6, 3, "app.py:6:4")),             # as roraruva-names prints it
    ("a:1:2.py:6:4", None, ("a:1:2.py", 6, 3, "a:1:2.py:6:4")),        # colons in the name
    ("a:1:2.py", "6:3", ("a:1:2.py", 6, 3, "a:1:2.py:6:3")),           # taken whole in the old form
    ("app.py:6:1", None, ("app.py", 6, 0, "app.py:6:1")),
    ("app.py:6:0", None, "counts from 1"),
    ("app.py:6", None, "is not FILE:LINE:COL"),
    ("app.py", None, "is not FILE:LINE:COL"),
    (":6:4", None, "is not FILE:LINE:COL"),
    ("app.py:6:4", "6:3", ("app.py:6:4", 6, 3, "app.py:6:4:6:3")),   # two arguments: the old form
    ("app.py", "6", "is not LINE:COL"),
])
def test_position_forms(first, second, expected):
    found = command.parse_target(first, second)
    if isinstance(expected, tuple):
        assert found == expected
    else:
        assert isinstance(found, str) and expected in found


def test_both_forms_answer_the_same(app, capsys, monkeypatch, model_cache):
    monkeypatch.chdir(app)
    monkeypatch.setenv("RORARUVA_CACHE_DIR", model_cache)
    monkeypatch.delenv("VIRTUAL_ENV", raising=False)
    answers = []
    for argv in (["app.py", "7:7"], ["app.py:7:8"]):
        assert command.main(argv) == 0
        answers.append(capsys.readouterr().out)
    assert answers[0] == answers[1] and "ttl=" in answers[0]
    assert command.main(["app.py:99:1"]) == 2
    assert capsys.readouterr().err.startswith("app.py:99:1: position outside the file")


@pytest.fixture
def venv_project(tmp_path):
    """A folder with a virtual environment (no pip, a module written straight
    into its site-packages) and a script beside it."""
    folder = tmp_path / "x"
    folder.mkdir()
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(folder / ".venv")], check=True,
                   capture_output=True, timeout=120)
    version = f"python{sys.version_info[0]}.{sys.version_info[1]}"
    site = folder / ".venv" / "lib" / version / "site-packages"
    (site / "teapot.py").write_text("def brew(kind, *, strength=3):\n    return kind\n\nclass Kettle:\n    pass\n")
    (folder / "app.py").write_text("import teapot\nteapot.\n")
    return folder


def test_completes_against_the_projects_venv(venv_project, model_cache):
    result = run(venv_project, "app.py:2:8", cache=model_cache)
    assert (result.returncode, result.stderr) == (0, "")
    assert {"brew", "Kettle"} <= {line.split()[0] for line in result.stdout.splitlines()}
    # The running interpreter has no such module: said, and answered anyway.
    result = run(venv_project, "app.py:2:8", "--python", sys.executable, cache=model_cache)
    assert (result.returncode, result.stdout) == (0, "")
    assert result.stderr == (f"python3.11 -m roraruva.complete: module 'teapot' not found in "
                             f"{sys.executable}'s path\n")


def fake_interpreter(path, body):
    path.write_text("#!/bin/sh\n" + body + "\n")
    path.chmod(0o755)
    return str(path)


@pytest.mark.parametrize("make, reason", [
    (lambda tmp: str(tmp / "missing"), "No such file or directory"),
    (lambda tmp: str(tmp), "not an executable file"),
    (lambda tmp: fake_interpreter(tmp / "garbage", "echo hello"), "its answer is not JSON"),
    (lambda tmp: fake_interpreter(tmp / "hangs", "exec sleep 30"), "no answer within 0.5 s"),
])
def test_python_that_is_no_interpreter(app, tmp_path, capsys, monkeypatch, model_cache, make, reason):
    monkeypatch.setenv("RORARUVA_CACHE_DIR", model_cache)
    monkeypatch.setattr(environment, "QUERY_TIMEOUT", 0.5)
    executable = make(tmp_path)
    assert command.main([str(app / "app.py"), "6:3", "--python", executable]) == 2
    captured = capsys.readouterr()
    assert captured.out == ""
    assert captured.err == f"--python {executable}: not a Python interpreter ({reason})\n"


def test_old_target_is_said_once_and_read_as_the_nearest(app, tmp_path, capsys, monkeypatch, model_cache):
    monkeypatch.setenv("RORARUVA_CACHE_DIR", model_cache)
    old = fake_interpreter(tmp_path / "python3.6", "cat <<'EOF'\n" + json.dumps({
        "path": [str(app)], "version": [3, 6, 9], "platform": "linux", "stdlib": "",
        "builtins": ["sys"], "prefixes": ["/old", "/old"]}) + "\nEOF")
    assert command.main([str(app / "app.py"), "6:3", "--python", old]) == 0
    captured = capsys.readouterr()
    assert captured.out.split()[0] == "dump"
    assert captured.err == (f"python3.11 -m roraruva.complete: {old} is Python 3.6.9; this engine reads "
                            "3.8 to 3.11, so its modules and stubs are read as 3.8's\n")
