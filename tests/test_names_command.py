"""`python3.11 -m roraruva.names PATH... [options]` end to end, on a small
folder of files the test writes: output format and order, exit statuses,
files that cannot be read, decoded or parsed, statistics, suppression
comments and the pyproject.toml configuration with the command line's
overrides."""

import json
import os
import subprocess
import sys

import pytest

from roraruva import names as command

# The package tree this test imports, for the command's own process.
PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(command.__file__)))

FILES = {
    "pkg/__init__.py": "",
    "pkg/b.py": "def f():\n    unused = 1\n    return undefined_name\n",
    "pkg/a.py": "import sys\nimport os\nos.sep\n",
    "pkg/sub/c.py": "def f(:\n",
    "pkg/notes.txt": "import nothing\n",
    "clean.py": "import os\nprint(os.sep)\n",
}


@pytest.fixture
def tree(project):
    return project(FILES)


def run(argv, capsys):
    status = command.main(argv)
    out, err = capsys.readouterr()
    return status, out, err


def test_folder_sorted_by_path_and_line(tree, capsys):
    status, out, _ = run([str(tree / "pkg")], capsys)
    root = str(tree / "pkg")
    assert status == 1
    assert out.splitlines() == [
        f"{root}/a.py:1:8: F401 'sys' imported but unused",
        f"{root}/b.py:2:5: F841 local variable 'unused' is assigned to but never used",
        f"{root}/b.py:3:12: F821 undefined name 'undefined_name'",
        f"{root}/sub/c.py:1:7: E999 syntax error: invalid syntax",
    ]


def test_clean_file_exits_zero(tree, capsys):
    assert run([str(tree / "clean.py")], capsys) == (0, "", "")


def test_json(tree, capsys):
    status, out, _ = run(["--json", str(tree / "pkg" / "b.py"), str(tree / "clean.py")], capsys)
    assert status == 1
    assert json.loads(out) == [
        {"path": str(tree / "pkg" / "b.py"), "line": 2, "col": 5, "code": "unused-variable", "rule": "F841",
         "message": "local variable 'unused' is assigned to but never used"},
        {"path": str(tree / "pkg" / "b.py"), "line": 3, "col": 12, "code": "undefined-name", "rule": "F821",
         "message": "undefined name 'undefined_name'"},
    ]


def test_json_of_nothing(tree, capsys):
    assert run(["--json", str(tree / "clean.py")], capsys) == (0, "[]\n", "")


@pytest.mark.parametrize("name, content, message", [
    ("undecodable.py", b"x = '\xff'\n", "cannot be decoded as utf-8"),
    ("encoding.py", b"# coding: no-such-codec\nx = 1\n", "unknown encoding 'no-such-codec'"),
])
def test_unreadable_files_are_one_line_each_and_the_rest_is_scanned(tree, capsys, name, content, message):
    (tree / "pkg" / name).write_bytes(content)
    (tree / "pkg" / "dangling.py").symlink_to(tree / "nowhere.py")
    status, out, _ = run([str(tree / "pkg")], capsys)
    lines = out.splitlines()
    assert status == 1
    assert [line for line in lines if "dangling.py" in line] == [f"{tree / 'pkg' / 'dangling.py'}:1:1: E902 no such file"]
    [bad] = [line for line in lines if name in line]
    assert bad.startswith(f"{tree / 'pkg' / name}:") and message in bad
    assert any("b.py" in line for line in lines) and any("syntax error" in line for line in lines)


def test_a_pipe_or_a_device_named_py_is_reported_not_read(tree):
    """Reading either would block the scan or never end."""
    os.mkfifo(tree / "pkg" / "pipe.py")
    (tree / "pkg" / "zero.py").symlink_to("/dev/zero")
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT)
    result = subprocess.run([sys.executable, "-m", "roraruva.names", "pkg"], cwd=tree, env=env,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 1
    lines = result.stdout.splitlines()
    for name in ("pipe.py", "zero.py"):
        assert f"pkg/{name}:1:1: E902 is not a regular file (a pipe, a socket or a device): not read" in lines
    assert any("b.py" in line for line in lines)


def test_a_file_name_that_is_no_utf8(tree):
    """The file system gives such a name with lone surrogates, which cannot
    be encoded as UTF-8; the scan and the report go on."""
    (tree / os.fsdecode(b"bad\xff.py")).write_text("import os\n")
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT, LC_ALL="C")   # output errors: surrogateescape
    env.pop("PYTHONIOENCODING", None)
    result = subprocess.run([sys.executable, "-m", "roraruva.names", "."], cwd=tree, env=env,
                            capture_output=True, timeout=120)
    assert (result.returncode, result.stderr) == (1, b"")
    assert b"./bad\xff.py:1:8: F401 'os' imported but unused" in result.stdout.splitlines()


def test_missing_path_is_a_usage_error(tree, capsys):
    with pytest.raises(SystemExit) as exit_info:
        command.main([str(tree / "pkg" / "a.py"), str(tree / "gone.py")])
    out, err = capsys.readouterr()
    assert (exit_info.value.code, out) == (2, "")
    assert err.splitlines()[-1].endswith(f"error: {tree / 'gone.py'}: no such file or folder")


@pytest.mark.parametrize("argv, says", [
    ([], "the following arguments are required: PATH"),
    (["--no-such-option", "."], "unrecognized arguments: --no-such-option"),
    (["--json", "--statistics", "."], "--statistics prints text: it cannot be combined with --json"),
    (["--select", "F401,X999", "."], "--select: unknown code 'X999'"),
    (["--ignore", "unused-imports", "."], "--ignore: unknown code 'unused-imports'"),
])
def test_bad_usage_exits_two(argv, says, capsys):
    with pytest.raises(SystemExit) as exit_info:
        command.main(argv)
    err = capsys.readouterr().err
    assert exit_info.value.code == 2
    assert "usage:" in err and err.splitlines()[-1].endswith(f"error: {says}")


def test_the_module_runs_as_a_command(tree):
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT)
    result = subprocess.run([sys.executable, "-m", "roraruva.names", "pkg/a.py"], cwd=tree, env=env,
                            capture_output=True, text=True, timeout=120)
    assert (result.returncode, result.stdout, result.stderr) == (1, "pkg/a.py:1:8: F401 'sys' imported but unused\n", "")


# ---- statistics, exit status for CI, configuration, suppression comments ---------------------

def test_statistics_follow_the_findings(tree, capsys, monkeypatch):
    monkeypatch.chdir(tree)
    (tree / "pkg" / "more.py").write_text("import a, b, c\n" + "def f():\n    x = 1\n" * 10)
    status, out, _ = run(["--statistics", "pkg"], capsys)
    assert status == 1
    lines = out.splitlines()
    assert lines[:2] == ["pkg/a.py:1:8: F401 'sys' imported but unused",
                         "pkg/b.py:2:5: F841 local variable 'unused' is assigned to but never used"]
    # Most frequent first, then by code; the counts aligned.
    assert lines[17:] == ["11  F841 unused-variable", " 4  F401 unused-import", " 1  E999 syntax-error",
                          " 1  F821 undefined-name"]


def test_statistics_of_nothing_print_nothing(tree, capsys):
    assert run(["--statistics", str(tree / "clean.py")], capsys) == (0, "", "")


@pytest.mark.parametrize("argv, status", [
    (["--exit-zero", "pkg"], 0),
    (["--exit-zero", "--json", "pkg"], 0),
    (["--exit-zero", "pkg/nowhere"], 2),           # usage errors stay errors
])
def test_exit_zero(tree, capsys, monkeypatch, argv, status):
    monkeypatch.chdir(tree)
    if status == 2:
        with pytest.raises(SystemExit) as exit_info:
            command.main(argv)
        assert exit_info.value.code == 2
        return
    got, out, _ = run(argv, capsys)
    assert got == status and "pkg/a.py" in out


def test_noqa_in_the_command(tree, capsys, monkeypatch):
    monkeypatch.chdir(tree)
    (tree / "pkg" / "a.py").write_text("import sys  # noqa: F401\nimport os  # noqa: F841\n")
    status, out, _ = run(["pkg/a.py"], capsys)
    assert (status, out) == (1, "pkg/a.py:2:8: F401 'os' imported but unused\n")
    status, out, _ = run(["--disable-noqa", "pkg/a.py"], capsys)
    assert (status, len(out.splitlines())) == (1, 2)


@pytest.mark.parametrize("table, argv, expected", [
    ("", [], ["pkg/a.py:1:8: F401", "pkg/b.py:2:5: F841", "pkg/b.py:3:12: F821", "pkg/sub/c.py:1:7: E999"]),
    ("select = ['F8']", [], ["pkg/b.py:2:5: F841", "pkg/b.py:3:12: F821", "pkg/sub/c.py:1:7: E999"]),
    ("ignore = ['unused-variable', 'E999']", [], ["pkg/a.py:1:8: F401", "pkg/b.py:3:12: F821"]),
    ("per-file-ignores = {'b.py' = ['F']}", [], ["pkg/a.py:1:8: F401", "pkg/sub/c.py:1:7: E999"]),
    ("exclude = ['sub']", [], ["pkg/a.py:1:8: F401", "pkg/b.py:2:5: F841", "pkg/b.py:3:12: F821"]),
    # The command line in place of the file's keys.
    ("select = ['F8']", ["--select", "F401"], ["pkg/a.py:1:8: F401", "pkg/sub/c.py:1:7: E999"]),
    ("ignore = ['F401']", ["--ignore", "F8,E"], ["pkg/a.py:1:8: F401"]),
    ("ignore = ['F401']", ["--ignore", "F821", "--ignore", "E999"], ["pkg/a.py:1:8: F401", "pkg/b.py:2:5: F841"]),
    ("exclude = ['sub']", ["--exclude", "pkg/b.py"], ["pkg/a.py:1:8: F401", "pkg/sub/c.py:1:7: E999"]),
    ("", ["--extend-exclude", "a.py,sub"], ["pkg/b.py:2:5: F841", "pkg/b.py:3:12: F821"]),
    ("exclude = ['sub', 'a.py']", ["--exclude="],
     ["pkg/a.py:1:8: F401", "pkg/b.py:2:5: F841", "pkg/b.py:3:12: F821", "pkg/sub/c.py:1:7: E999"]),
])
def test_configuration(tree, capsys, monkeypatch, table, argv, expected):
    monkeypatch.chdir(tree)
    (tree / "pyproject.toml").write_text(f"[tool.roraruva]\n{table}\n")
    status, out, err = run(argv + ["pkg"], capsys)
    assert [line[:line.index(": ") + 6] for line in out.splitlines()] == expected
    assert (status, err) == (1 if expected else 0, "")


@pytest.mark.parametrize("content, message", [
    ("[tool.roraruva]\nselect = 3\n", "pyproject.toml: [tool.roraruva] select: expected a list of codes, got 3"),
    ("[tool.roraruva]\nignore = ['F999']\n", "pyproject.toml: [tool.roraruva] ignore: unknown code 'F999'"),
    ("[tool.roraruva]\nexclud = []\n", "pyproject.toml: [tool.roraruva] unknown key 'exclud' "
                                        "(known: select, ignore, exclude, extend-exclude, per-file-ignores)"),
    ("[tool.roraruva\n", "pyproject.toml: not valid TOML: Expected ']' at the end of a table declaration "
                         "(at line 1, column 15)"),
])
def test_bad_configuration_is_one_line_and_status_two(tree, capsys, monkeypatch, content, message):
    monkeypatch.chdir(tree)
    (tree / "pyproject.toml").write_text(content)
    for argv in (["pkg"], ["pkg/a.py"], ["--exit-zero", "--json", "pkg"]):
        assert run(argv, capsys) == (2, "", message + "\n")


def test_bad_configuration_below_the_folder_named(tree, capsys, monkeypatch):
    monkeypatch.chdir(tree)
    (tree / "pkg" / "sub" / "pyproject.toml").write_text("[tool.roraruva]\nselect = 'F'\n")
    assert run(["."], capsys) == (2, "", "pkg/sub/pyproject.toml: [tool.roraruva] select: "
                                        "expected a list of codes, got 'F'\n")


def test_named_files_and_force_exclude(tree, capsys, monkeypatch):
    monkeypatch.chdir(tree)
    (tree / "pyproject.toml").write_text("[tool.roraruva]\nextend-exclude = ['a.py']\n")
    assert run(["pkg/a.py"], capsys)[:2] == (1, "pkg/a.py:1:8: F401 'sys' imported but unused\n")
    assert run(["--force-exclude", "pkg/a.py"], capsys) == (0, "", "")


@pytest.mark.parametrize("python, status, error", [
    (sys.executable, 0, ""),
    ("/nonexistent/python", 2, "--python /nonexistent/python: not a Python interpreter (No such file or directory)\n"),
])
def test_python_option_names_an_interpreter(tree, capsys, python, status, error):
    assert run([str(tree / "clean.py"), "--python", python], capsys) == (status, "", error)


def test_usage_names_the_module_form(tree):
    env = dict(os.environ, PYTHONPATH=PACKAGE_ROOT)
    result = subprocess.run([sys.executable, "-m", "roraruva.names", "--help"], cwd=tree, env=env,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0
    assert result.stdout.startswith(f"usage: python{sys.version_info[0]}.{sys.version_info[1]} -m roraruva.names ")
