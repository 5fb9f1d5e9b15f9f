"""`python3.11 -m roraruva.names PATH... [--json]` end to end, on a small
folder of files the test writes: output format and order, exit statuses,
files that cannot be read, decoded or parsed."""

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
def tree(tmp_path):
    for relative, content in FILES.items():
        path = tmp_path / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)
    return tmp_path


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
