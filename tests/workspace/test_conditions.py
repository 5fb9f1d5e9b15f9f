"""Stub conditions decided for a target interpreter."""

import ast

import pytest

from roraruva.workspace.conditions import evaluate

LINUX_311 = ((3, 11, 4), "linux")


@pytest.mark.parametrize("test, expected", [
    ("sys.version_info >= (3, 11)", True),
    ("sys.version_info >= (3, 12)", False),
    ("sys.version_info < (3, 8)", False),
    ("sys.version_info[0] == 3", True),
    ("sys.version_info[:2] == (3, 11)", True),
    ("sys.version_info[:2] >= (3, 12)", False),
    ("sys.platform == 'linux'", True),
    ("sys.platform != 'win32'", True),
    ("sys.platform.startswith('darwin')", False),
    ("sys.platform == 'win32' or sys.version_info >= (3, 10)", True),
    ("sys.platform == 'linux' and sys.version_info >= (3, 12)", False),
    ("not sys.platform == 'win32'", True),
    # undecidable: both branches are taken
    ("TYPE_CHECKING", None),
    ("sys.version_info >= minimum", None),
    ("sys.platform == 'linux' and flag", None),
    ("sys.platform == 'win32' and flag", False),
    ("os.name == 'nt'", None),
    ("sys.version_info > (3, 'x')", None),
])
def test_evaluate(test, expected):
    assert evaluate(ast.parse(test, mode="eval").body, *LINUX_311) is expected
