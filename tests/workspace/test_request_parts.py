"""The pieces a request passes down: its text read once (`RequestText`) and
the log of what a watched build read (`ReadLog`)."""

import pytest

from roraruva.workspace.readlog import ReadLog
from roraruva.workspace.request import RequestText
from roraruva.workspace.sourcefile import SourceError


def test_text_read_from_the_file_once(tmp_path):
    path = tmp_path / "m.py"
    path.write_bytes(b"\xef\xbb\xbfx = 1\r\ny = 2\n")
    request = RequestText.read(str(path))
    path.write_text("changed\n")           # the request keeps what it read
    assert request.text == "x = 1\r\ny = 2\n"
    assert request.lines == ["x = 1", "y = 2", ""]
    assert request.lines is request.lines
    assert request.key == ("text", hash("x = 1\r\ny = 2\n"))
    assert request.key is request.key


def test_unreadable_file_is_a_source_error(tmp_path):
    with pytest.raises(SourceError):
        RequestText.read(str(tmp_path / "missing.py"))


@pytest.mark.parametrize("text, line, column, expected", [
    ("abc", 1, 2, 2),
    ("é = 1\n", 1, 1, 2),           # two bytes in UTF-8
    ("x\n😀y", 2, 1, 4),
    ("x", 5, 3, 3),                  # past the text: as given
])
def test_byte_column(text, line, column, expected):
    assert RequestText("/m.py", text).byte_column(line, column) == expected


def test_blanked_copy_keeps_every_position():
    request = RequestText.read("/m.py", "import os\nos.\nx = 1\n")
    blanked = request.blanked(10, 13)
    assert blanked.text == "import os\n   \nx = 1\n"
    assert blanked.key == ("text", hash(blanked.text)) != request.key
    assert blanked.path == request.path


def test_read_log_notes_only_while_watching():
    log = ReadLog()
    log.note(["a"])
    log.note_untracked()
    with log.watching() as reads:
        log.note(["b", "c"])
    log.note(["d"])
    assert reads.locs == {"b", "c"} and not reads.untracked


def test_read_log_watch_inside_a_watch_and_after_an_error():
    log = ReadLog()
    with log.watching() as outer:
        with pytest.raises(RuntimeError):
            with log.watching() as inner:
                log.note_untracked()
                raise RuntimeError
        log.note(["after"])
    assert inner.untracked and not inner.locs
    assert outer.locs == {"after"} and not outer.untracked
    assert log.current is None
