"""Small project folders the workspace, command and plugin tests write:
relative path -> text (dedented, so that a test may indent it, and written
as UTF-8), bytes (written as they are) or None (an empty folder).  The `project` fixture of
tests/conftest.py writes them under the test's project folder."""

import textwrap
from pathlib import Path


def write_files(root: Path, files: dict) -> Path:
    """Writes `files` under `root` (made when missing), folders as needed; returns `root`."""
    root.mkdir(parents=True, exist_ok=True)
    for relative, content in files.items():
        path = root / relative
        if content is None:
            path.mkdir(parents=True, exist_ok=True)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            path.write_bytes(content)
        else:
            path.write_text(textwrap.dedent(content), encoding="utf-8")
    return root
