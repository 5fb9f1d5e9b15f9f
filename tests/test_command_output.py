"""Both commands' answer on standard output, run as a user runs them: a
reader that stops early, output that cannot be written, an encoding that
cannot hold a name."""

import os
import subprocess
import sys

import pytest

from projectfiles import write_files
from roraruva import complete

# The package tree this test imports, for the commands' own processes.
PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(complete.__file__)))

SOURCE = "import os\ncafé = 1\ndef f():\n    été = 2\nca\n"

# Per command: its arguments on SOURCE, and its status when the answer is written.
COMMANDS = {
    "complete": (["roraruva.complete", "m.py", "5:2"], 0),
    "names": (["roraruva.names", "m.py"], 1),
}


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    return write_files(tmp_path_factory.mktemp("command"), {"m.py": SOURCE})


def run(folder, command, stdout, env=(), preexec_fn=None):
    args, _ = COMMANDS[command]
    environment = dict(os.environ, PYTHONPATH=PACKAGE_ROOT, RORARUVA_CACHE_DIR=str(folder / "models"), **dict(env))
    return subprocess.run([sys.executable, "-m", *args], cwd=folder, env=environment, stdout=stdout,
                          stderr=subprocess.PIPE, text=True, timeout=120, preexec_fn=preexec_fn)


@pytest.mark.parametrize("command", COMMANDS)
def test_a_reader_that_stops_early_is_no_error(folder, command):
    read, write = os.pipe()
    os.close(read)
    try:
        result = run(folder, command, write)
    finally:
        os.close(write)
    assert (result.returncode, result.stderr) == (COMMANDS[command][1], "")


@pytest.mark.parametrize("command", COMMANDS)
@pytest.mark.parametrize("output, reason", [
    ("full", "No space left on device"),
    ("closed", "standard output is closed"),
])
def test_an_answer_that_cannot_be_written(folder, command, output, reason):
    if output == "full":
        with open("/dev/full", "w") as full:
            result = run(folder, command, full)
    else:
        result = run(folder, command, None, preexec_fn=lambda: os.close(1))
    assert result.returncode == 2
    assert result.stderr == f"roraruva.{command}: cannot write the answer: {reason}\n"


@pytest.mark.parametrize("command, written", [("complete", "caf\\xe9"), ("names", "'\\xe9t\\xe9'")])
def test_a_name_the_encoding_cannot_hold_is_escaped(folder, command, written):
    result = run(folder, command, subprocess.PIPE, env={"PYTHONIOENCODING": "ascii"})
    assert (result.returncode, result.stderr) == (COMMANDS[command][1], "")
    assert written in result.stdout
