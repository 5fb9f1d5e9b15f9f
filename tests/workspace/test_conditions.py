"""Platform and version conditions decided for a target interpreter."""

import ast

import pytest

from roraruva.workspace.conditions import Environment, evaluate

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


def decide(source, test, target=LINUX_311):
    """The decision of `test` after the module-level statements `source`."""
    environment = Environment(*target)
    for statement in ast.parse(source).body:
        if type(statement) is ast.Import:
            for alias in statement.names:
                environment.imported(alias.name, alias.asname)
        elif type(statement) is ast.ImportFrom:
            for alias in statement.names:
                environment.imported_from(statement.module, alias.name, alias.asname or alias.name)
        elif type(statement) is ast.Assign:
            environment.assigned(statement.targets[0].id, statement.value)
    return environment.evaluate(ast.parse(test, mode="eval").body)


@pytest.mark.parametrize("source, test, expected", [
    ("import os", "os.name == 'nt'", False),
    ("import os", "os.name != 'posix'", False),
    ("import os", "os.name == 'posix'", True),
    ("import os as _os", "_os.name == 'nt'", False),
    ("import os.path", "os.name == 'nt'", False),
    ("from os import name", "name == 'nt'", False),
    ("from sys import platform as plat", "plat.startswith('win')", False),
    ("from sys import version_info", "version_info >= (3, 8)", True),
    ("import sys as _sys", "_sys.platform in ('win32', 'cygwin')", False),
    ("", "sys.platform not in ('win32', 'cygwin')", True),
    ("", "sys.platform.startswith(('linux', 'freebsd'))", True),
    ("", "sys.platform.endswith('32')", False),
    ("", "sys.version_info.major >= 3 and sys.version_info.minor >= 12", False),
    ("", "(3, 8) <= sys.version_info < (3, 12)", True),
    ("", "sys.implementation.name == 'cpython'", True),
    ("", "sys.version_info[0:2] == (3, 11)", True),
    ("", "sys.platform < 3", None),
    ("", "sys.version_info[::2] == (3, 4)", None),
    ("", "sys.version_info[-1] == 4", None),            # the version may be known to fewer places
    ("import platform", "platform.system() == 'Windows'", False),
    ("_names = sys.builtin_module_names", "'posix' in _names", True),
    ("_names = sys.builtin_module_names", "'nt' in _names", False),
    ("import os\n_WINDOWS = os.name == 'nt'", "_WINDOWS", False),
    ("import os\n_WINDOWS = os.name == 'nt'", "not _WINDOWS and sys.version_info >= (3, 9)", True),
    ("name = 'posix'", "name == 'nt'", False),
    # undecidable
    ("", "os.name == 'nt'", None),                       # os not imported here
    ("import os", "os.sep == '/'", None),
    ("import posixpath as os", "os.name == 'nt'", None),
    ("_names = sys.builtin_module_names", "'_thread' in _names", None),
    ("import platform", "platform.machine() == 'x86_64'", None),
    ("_FLAG = compute()", "_FLAG", None),
    ("name = 'posix'", "name", None),                    # a string, not a test
])
def test_module_names_stand_for_the_target(source, test, expected):
    assert decide(source, test) is expected


@pytest.mark.parametrize("target, expected", [(LINUX_311, False), (((3, 11, 4), "win32"), True)])
def test_os_name_follows_the_target_platform(target, expected):
    assert decide("import os", "os.name == 'nt'", target) is expected


def test_a_name_bound_again_stands_for_nothing():
    environment = Environment(*LINUX_311)
    environment.imported("os", None)
    environment.forget("os")
    assert environment.evaluate(ast.parse("os.name == 'nt'", mode="eval").body) is None


def test_a_shadowed_name_stands_for_nothing():
    environment = Environment(*LINUX_311)
    environment.imported("os", None)
    test = ast.parse("os.name == 'nt'", mode="eval").body
    assert environment.evaluate(test, lambda name: name == "os") is None


@pytest.mark.parametrize("module, target, fails", [
    ("msvcrt", LINUX_311, True),
    ("_winapi", LINUX_311, True),
    ("win32api.x", LINUX_311, True),
    ("posix", LINUX_311, False),
    ("readline", LINUX_311, False),
    ("fcntl", ((3, 11, 4), "win32"), True),
    ("msvcrt", ((3, 11, 4), "win32"), False),
])
def test_imports_that_fail_on_the_target(module, target, fails):
    assert Environment(*target).import_fails(module) is fails
