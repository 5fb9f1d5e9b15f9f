"""Reading a Python source file as the interpreter would.

`read_source(path)` reads the bytes and decodes them as the interpreter
does (a BOM, else a PEP 263 coding declaration in the first two lines, else
UTF-8).  Every failure is a `SourceError` naming the file (and line where
there is one) and what to do; nothing here raises anything else for bad
input.  `split_lines(text)` numbers lines as the parser does.
"""

from __future__ import annotations

import codecs
import os
import re
import stat

# A generated file larger than this is refused rather than parsed: parsing
# tens of megabytes would hold the workspace for seconds and its tree
# hundreds of megabytes.
MAX_SOURCE_BYTES = 16 * 1024 * 1024


class SourceError(Exception):
    """A file that cannot be read or decoded.  `str()` is one line
    naming the file and what went wrong."""

    def __init__(self, path: str, message: str, line: int | None = None):
        self.path = path
        self.line = line
        self.message = message
        where = f"{path}:{line}" if line else path
        super().__init__(f"{where}: {message}")


# PEP 263: a comment in the first or second line naming the encoding.
_CODING = re.compile(rb"^[ \t\f]*#.*?coding[:=][ \t]*([-\w.]+)")
_BLANK = re.compile(rb"^[ \t\f]*(?:[#\r\n]|$)")


def detect_encoding(data: bytes, path: str) -> str:
    """The encoding the interpreter reads `data` in: UTF-8 after a BOM (a
    declaration must then say UTF-8), else a PEP 263 declaration in the first
    line, or in the second when the first is blank or a comment, else UTF-8."""
    bom = data.startswith(b"\xef\xbb\xbf")
    lines = data[3:] if bom else data
    first, _, rest = lines.partition(b"\n")
    candidates = [(first, 1)]
    if _BLANK.match(first):
        candidates.append((rest.partition(b"\n")[0], 2))
    for line, number in candidates:
        match = _CODING.match(line)
        if match is None:
            continue
        name = match.group(1).decode("ascii", "replace")
        try:
            encoding = codecs.lookup(name).name
        except LookupError:
            raise SourceError(path, f"unknown encoding {name!r}: fix the coding declaration", number) from None
        if bom and encoding != "utf-8":
            raise SourceError(path, f"encoding problem: {name} with a UTF-8 BOM: fix the coding declaration",
                              number)
        return encoding
    return "utf-8"


def decode_source(data: bytes, path: str) -> str:
    """The text of a source file's bytes, decoded as the interpreter does."""
    if b"\0" in data:
        raise SourceError(path, "file contains NUL bytes: it is binary, not Python source")
    encoding = detect_encoding(data, path)
    if data.startswith(b"\xef\xbb\xbf"):
        data = data[3:]
    try:
        text = data.decode(encoding)
    except (UnicodeDecodeError, LookupError):
        raise SourceError(path, f"cannot be decoded as {encoding}: save it as UTF-8 or declare its "
                                f"encoding (PEP 263)", _bad_line(data, encoding)) from None
    return text


def _bad_line(data: bytes, encoding: str) -> int | None:
    """The 1-based line of the first byte that does not decode."""
    try:
        data.decode(encoding)
    except UnicodeDecodeError as error:
        return data[:error.start].count(b"\n") + 1
    except LookupError:
        return None
    return None


def read_source(path: str) -> str:
    """The decoded text of the file at `path`.  Only a regular file is read:
    a pipe or a device named `.py` would block the reader or never end, so
    the file is opened without waiting and looked at before reading."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        raise SourceError(path, "no such file") from None
    except IsADirectoryError:
        raise SourceError(path, "is a directory, not a file") from None
    except OSError as error:
        raise SourceError(path, f"cannot be read: {error.strerror or error}") from None
    handle = None
    try:
        mode = os.fstat(descriptor).st_mode
        if stat.S_ISDIR(mode):
            raise SourceError(path, "is a directory, not a file")
        if not stat.S_ISREG(mode):
            raise SourceError(path, "is not a regular file (a pipe, a socket or a device): not read")
        handle = open(descriptor, "rb")
        data = handle.read(MAX_SOURCE_BYTES + 1)
    except OSError as error:
        raise SourceError(path, f"cannot be read: {error.strerror or error}") from None
    finally:
        if handle is not None:
            handle.close()
        else:
            os.close(descriptor)
    if len(data) > MAX_SOURCE_BYTES:
        raise SourceError(path, f"larger than {MAX_SOURCE_BYTES:,} bytes: not loaded")
    return decode_source(data, path)


_LINE_END = re.compile(r"\r\n|\r|\n")


def split_lines(text: str, maxsplit: int = -1) -> list[str]:
    """The lines of `text` without their line ends, numbered as the parser
    numbers them: only `\\r\\n`, `\\r` and `\\n` end a line (not a form
    feed, U+2028 or the other characters `str.splitlines` breaks at).  A
    text ending with a line end has an empty last line.  `maxsplit` as for
    `str.split`: the rest of the text after that many is the last item."""
    if "\r" not in text:
        return text.split("\n", maxsplit)
    if maxsplit == 0:
        return [text]
    return _LINE_END.split(text, max(maxsplit, 0))


def file_key(path: str) -> tuple[int, int] | None:
    """(size, modification time in ns) of a file, or None when it is gone."""
    try:
        status = os.stat(path)
    except OSError:
        return None
    return status.st_size, status.st_mtime_ns
