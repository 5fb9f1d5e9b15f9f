"""What an expression is, read from library sources: platform and version
branches decided for the running interpreter, walrus targets of
comprehensions, types written in docstrings."""

import sys

import pytest

from wshelp import names

LINUX = pytest.mark.skipif(sys.platform != "linux", reason="the cases are written for Linux")


# ---- platform and version branches of sources ---------------------------------------------

BRANCHES = {
    "os_name": """\
        import os
        if os.name == "nt":
            def windows_only(): pass
        else:
            def posix_only(): pass
        """,
    "aliased": """\
        import os as _os
        if _os.name != "posix":
            windows_only = 1
        posix_only = 2
        """,
    "platform_in": """\
        import sys
        if sys.platform in ("win32", "cygwin"):
            windows_only = 1
        elif sys.platform.startswith("linux"):
            posix_only = 1
        """,
    "nested": """\
        import sys, os
        if not (os.name == "posix" and sys.version_info >= (3, 8)) or sys.platform == "win32":
            windows_only = 1
        else:
            posix_only = 1
        """,
    "version": """\
        import sys
        if sys.version_info >= (3, 99):
            windows_only = 1
        if sys.version_info[:2] >= (3, 0):
            posix_only = 1
        """,
    "flag": """\
        import sys
        _WINDOWS = sys.platform == "win32"
        if _WINDOWS:
            windows_only = 1
        if not _WINDOWS:
            posix_only = 1
        """,
    "builtin_names": """\
        import sys
        _names = sys.builtin_module_names
        if 'posix' in _names:
            from posixpath import join as posix_only
        elif 'nt' in _names:
            from ntpath import join as windows_only
        """,
    "failed_import": """\
        try:
            import msvcrt
        except ModuleNotFoundError:
            _mswindows = False
        else:
            _mswindows = True
        if _mswindows:
            windows_only = 1
        else:
            posix_only = 1
        """,
    "failed_from_import": """\
        try:
            from _winapi import CreateFile as windows_only
            more = 1
        except (ImportError, AttributeError) as error:
            posix_only = error
        """,
    "annotated_flag": """\
        import sys
        WINDOWS: bool = sys.platform == "win32"
        if WINDOWS:
            windows_only = 1
        else:
            posix_only = 1
        """,
    "class_body": """\
        import os
        class Holder:
            if os.name == "nt":
                windows_only = 1
            else:
                posix_only = 1
        """,
}


@LINUX
@pytest.mark.parametrize("case", sorted(BRANCHES))
def test_a_branch_that_cannot_run_binds_nothing(project, complete, case):
    project({"lib.py": BRANCHES[case]})
    target = "lib.Holder" if case == "class_body" else "lib"
    offered = names(complete("main.py", f"import lib\n{target}.|"))
    assert "posix_only" in offered
    assert "windows_only" not in offered


@LINUX
@pytest.mark.parametrize("source", [
    # a test the encoder cannot decide
    "import os\nif os.environ.get('X'):\n    windows_only = 1\nelse:\n    posix_only = 1\n",
    # a parameter named like the module is not the module
    "import os\ndef f(os):\n    if os.name == 'nt':\n        return 1\nif f:\n    windows_only = posix_only = 1\n",
    # `os` bound again at module level
    "import os\nos = object()\nif os.name == 'nt':\n    windows_only = 1\nelse:\n    posix_only = 1\n",
    # the handler does not catch the import's failure
    "try:\n    import msvcrt\n    windows_only = 1\nexcept OSError:\n    posix_only = 1\n",
    # an import that may well work on Linux
    "try:\n    import readline\n    windows_only = 1\nexcept ImportError:\n    posix_only = 1\n",
    # a conditional import is not known to be the module
    "try:\n    import os\nexcept ImportError:\n    os = None\nif os.name == 'nt':\n    windows_only = 1\n"
    "else:\n    posix_only = 1\n",
])
def test_undecidable_tests_keep_both_branches(project, complete, source):
    project({"lib.py": source})
    offered = names(complete("main.py", "import lib\nlib.|"))
    assert {"windows_only", "posix_only"} <= offered


@LINUX
@pytest.mark.parametrize("marked, wanted, unwanted", [
    ("def f():\n    if sys.platform == 'win32':\n        x = 1\n    else:\n        x = ''\n    x.|",
     "upper", "bit_length"),
    ("if os.name == 'nt':\n    import ntpath as flavour\nelse:\n    import posixpath as flavour\nflavour.|",
     "expanduser", "_get_bothseps"),
    ("def f(sys):\n    if sys.platform == 'win32':\n        x = 1\n    else:\n        x = ''\n    x.|",
     "upper", None),
])
def test_branches_in_the_buffer(complete, marked, wanted, unwanted):
    offered = names(complete("main.py", "import os, sys\n" + marked))
    assert wanted in offered
    if unwanted is not None:
        assert unwanted not in offered
    if marked.startswith("def f(sys)"):
        assert "bit_length" in offered     # the parameter's test decides nothing


@LINUX
@pytest.mark.parametrize("marked, absent", [
    ("import os\nos.|", {"add_dll_directory", "startfile", "_AddedDllDirectory"}),
    ("import subprocess\nsubprocess.|", {"STARTUPINFO", "CREATE_NEW_CONSOLE", "_winapi"}),
    ("import os\nos.path.|", {"_getfinalpathname", "_get_bothseps"}),
    ("from os import path\npath.|", {"_getfinalpathname", "_get_bothseps"}),
])
def test_the_standard_library_on_linux(complete, marked, absent):
    offered = names(complete("main.py", marked))
    assert offered
    assert not offered & absent


# ---- walrus targets of comprehensions ------------------------------------------------------

WALRUS_PRELUDE = "import re\npattern = re.compile('a')\nlines = ['a']\n"


@pytest.mark.parametrize("marked", [
    "if any((m := pattern.match(s)) for s in lines):\n    m.|",
    "def f(p: re.Pattern, rows):\n    if any((m := p.match(s)) for s in rows):\n        m.|",
    "if [[(m := pattern.match(s)) for s in row] for row in [lines]]:\n    m.|",
    "if any([(m := pattern.match(s)) for s in lines]):\n    m.|",
    "found = {s: m for s in lines if (m := pattern.match(s))}\nm.|",
    "found = [s for s in lines if (m := pattern.match(s))]\nm.|",
    "def f():\n    def g():\n        if any((m := pattern.search(s)) for s in lines):\n            return m.|",
    "class C:\n    def m(self):\n        while any((found := pattern.search(s)) for s in lines):\n"
    "            found.|",
])
def test_a_walrus_in_a_comprehension_binds_in_the_enclosing_scope(complete, marked):
    assert {"group", "span"} <= names(complete("main.py", WALRUS_PRELUDE + marked))


def test_a_walrus_value_reads_the_comprehension_names(complete):
    # `s` in the value is the comprehension's, not the module's int
    marked = "s = 1\nfound = [(y := s) for s in lines]\ny.|"
    assert "bit_length" not in names(complete("main.py", WALRUS_PRELUDE + marked))


# ---- types written in docstrings -------------------------------------------------------------

DOCUMENTED = '''\
    import re

    class Item:
        def size(self): pass

    def rest(p, q=None):
        """Do it.

        :param p: the text
        :type p: str
        :param Item q: an item
        :rtype: list of Item
        """

    def google(p, flag=False):
        """Do it.

        Args:
            p (re.Pattern, optional): the pattern
            flag (bool): ignored

        Returns:
            Item: the item
        """

    def numpy(p):
        """Do it.

        Parameters
        ----------
        p : Item or None
            the item

        Returns
        -------
        str
            the text
        """

    def annotated(p: int) -> int:
        """:type p: str
        :rtype: str
        """

    class Named:
        @property
        def name(self):
            """The name.

            :type: str
            """

    def prose(p):
        """Returns:
            something useful for p (int): maybe
        """
        return 1
    '''


@pytest.mark.parametrize("marked, wanted, unwanted", [
    ("from lib import rest\nrest(1).|", "append", None),
    ("from lib import google\ngoogle(1).|", "size", "upper"),
    ("from lib import numpy\nnumpy(1).|", "upper", None),
    ("from lib import annotated\nannotated(1).|", "bit_length", "upper"),
    ("from lib import prose\nprose(1).|", "bit_length", None),
    ("from lib import Named\nNamed().name.|", "upper", None),
])
def test_documented_return_types(project, complete, marked, wanted, unwanted):
    project({"lib.py": DOCUMENTED})
    offered = names(complete("main.py", marked))
    assert wanted in offered
    if unwanted is not None:
        assert unwanted not in offered


@pytest.mark.parametrize("function, parameter, wanted, unwanted", [
    ("rest", "p", "upper", None),
    ("rest", "q", "size", None),
    ("google", "p", "match", None),
    ("google", "flag", "bit_length", None),
    ("numpy", "p", "size", None),
    ("annotated", "p", "bit_length", "upper"),
])
def test_documented_parameter_types(project, complete, function, parameter, wanted, unwanted):
    lib = project({"lib.py": DOCUMENTED}) / "lib.py"
    text = lib.read_text()
    body = text.index(f"def {function}(")
    end = text.index('"""', text.index('"""', body) + 3) + 3
    marked = text[:end] + f"\n    {parameter}.|\n"
    offered = names(complete("lib.py", marked))
    assert wanted in offered
    if unwanted is not None:
        assert unwanted not in offered


def test_a_documented_type_is_read_where_the_function_is_defined(project, complete):
    project({"lib.py": DOCUMENTED})
    # `Item` is lib's; main.py binds another `Item`
    offered = names(complete("main.py", "from lib import google\nclass Item: pass\ngoogle(1).|"))
    assert "size" in offered


def test_a_method_parameter_documented_by_its_class(complete):
    marked = '''\
        class Node:
            def link(self, other):
                """Link.

                :param Node other: the next node
                """
                other.|'''
    assert "link" in names(complete("main.py", marked))


@LINUX
@pytest.mark.parametrize("marked, wanted, unwanted", [
    ("x = 1 if os.name == 'nt' else ''\nx.|", "upper", "bit_length"),
    ("x = 1 if sys.platform == 'win32' else 2.0 if sys.version_info < (3,) else ''\nx.|", "upper", "is_integer"),
    ("def f():\n    return 1 if sys.platform.startswith('win') else ''\nf().|", "upper", "bit_length"),
    ("x = 1 if os.environ else ''\nx.|", "upper", None),
])
def test_conditional_expressions_on_the_platform(complete, marked, wanted, unwanted):
    offered = names(complete("main.py", "import os, sys\n" + marked))
    assert wanted in offered
    if unwanted is not None:
        assert unwanted not in offered
    if "environ" in marked:
        assert "bit_length" in offered          # undecided: both values


@LINUX
@pytest.mark.parametrize("marked, offered_there", [
    ("try:\n    import msvcrt\n    x = ''\n    x.|\nexcept ImportError:\n    pass", True),
    ("try:\n    import msvcrt\n    x = ''\nexcept ImportError:\n    pass\nx.|", False),
    # code typed inside a branch that cannot run still completes from it
    ("if sys.platform == 'win32':\n    x = ''\n    x.|", True),
    ("if sys.platform != 'win32':\n    pass\nelse:\n    x = ''\n    x.|", True),
    ("def f():\n    if os.name == 'nt':\n        x = ''\n        return x.|", True),
    # but nothing of it is seen from outside
    ("if sys.platform == 'win32':\n    x = ''\nx.|", False),
    ("if sys.platform == 'win32':\n    x = ''\nelse:\n    y = 1\n    x.|", False),
])
def test_code_in_a_branch_that_cannot_run(complete, marked, offered_there):
    offered = names(complete("main.py", "import os, sys\n" + marked))
    assert ("upper" in offered) is offered_there


@LINUX
def test_a_yield_in_a_branch_that_cannot_run_still_makes_a_generator(complete):
    marked = ("def f():\n    if sys.platform == 'win32':\n        yield 1\n    return ''\n"
              "f().|")
    offered = names(complete("main.py", "import sys\n" + marked))
    assert "upper" not in offered
