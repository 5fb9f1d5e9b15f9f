"""`python3.11 -m roraruva.complete FILE LINE:COL [--json]` end to end, on
a small package the test writes."""

import json
import os
import subprocess
import sys

import pytest

from roraruva import complete as command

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
