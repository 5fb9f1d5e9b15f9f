"""Static conditions: `sys.version_info`, `sys.platform`, `os.name` tests
decided for a target interpreter (pure).

Stubs describe several interpreters at once, and library sources branch on
the platform (`if os.name == "nt":`); taking both branches would offer names
that do not exist on the target.  A test that is not built of the forms
below is undecidable (None) and the encoder then takes both branches.

`Environment` follows what a module's names stand for while the encoder
walks it: `import os as _os`, `from sys import platform`, and names bound
once, unconditionally, at module level to a value it can work out
(`_WINDOWS = sys.platform == "win32"`, `_names = sys.builtin_module_names`,
`name = 'posix'`).  It also knows the modules of the other platform
family, whose import fails on the target (`try: import msvcrt`).
"""

from __future__ import annotations

import ast
import operator
from collections.abc import Callable
from typing import Any

__all__ = ["Environment", "evaluate"]

_COMPARE: dict[type[ast.cmpop], Callable[[Any, Any], Any]] = {
    ast.Lt: operator.lt, ast.LtE: operator.le, ast.Gt: operator.gt, ast.GtE: operator.ge,
    ast.Eq: operator.eq, ast.NotEq: operator.ne,
}

# The modules whose attributes a test may read.
_MODULES = frozenset({"sys", "os", "platform"})
_SYSTEMS = {"linux": "Linux", "darwin": "Darwin", "win32": "Windows", "cygwin": "CYGWIN_NT"}
# Built-in modules that tell the platform apart; membership of any other
# name in `sys.builtin_module_names` is left undecided.
_PLATFORM_MODULES = frozenset({"posix", "nt"})


# The values of module-level assignments worth following.
_KEPT: tuple[type[ast.expr], ...] = (ast.Constant, ast.Name, ast.Attribute, ast.Compare, ast.BoolOp, ast.UnaryOp, ast.Call)


# Modules that exist on one family of platforms only: importing them
# elsewhere raises ImportError (`try: import msvcrt except ImportError:`).
_WINDOWS_ONLY = frozenset({"msvcrt", "nt", "winreg", "_winreg", "winsound", "_winapi", "_overlapped", "_msi",
                           "msilib", "_wmi", "win32api", "win32con", "win32file", "win32pipe", "win32process",
                           "win32event", "pywintypes", "pythoncom"})
_POSIX_ONLY = frozenset({"posix", "pwd", "grp", "termios", "fcntl", "resource", "_posixsubprocess", "tty", "pty",
                         "syslog", "_posixshmem"})


class _Unknown:
    """A value that cannot be worked out."""

    def __repr__(self) -> str:
        return "UNKNOWN"


UNKNOWN: Any = _Unknown()


class _BuiltinNames:
    """`sys.builtin_module_names`: only `"posix"` and `"nt"` are decided."""

    def __init__(self, os_name: str):
        self.os_name = os_name

    def holds(self, name: object) -> bool | None:
        if name in _PLATFORM_MODULES:
            return name == self.os_name
        return None


class Environment:
    """What the names of one module stand for, for one target interpreter."""

    def __init__(self, version: tuple[int, ...], platform: str):
        self.version = tuple(version)
        self.platform = platform
        os_name = "nt" if platform == "win32" else "posix"
        self.attributes: dict[str, Any] = {
            "sys.platform": platform,
            "sys.version_info": self.version,
            "sys.version_info.major": self.version[0] if self.version else UNKNOWN,
            "sys.version_info.minor": self.version[1] if len(self.version) > 1 else UNKNOWN,
            "sys.builtin_module_names": _BuiltinNames(os_name),
            "sys.implementation.name": "cpython",
            "os.name": os_name,
            "platform.system()": _SYSTEMS.get(platform, UNKNOWN),
        }
        # name -> a dotted path ("sys", "os.name") or a value; `sys` stands
        # for the module until something else is bound to it.
        self.aliases: dict[str, str] = {"sys": "sys"}
        self.values: dict[str, Any] = {}

    # ---- bindings seen at module level --------------------------------------------------

    def forget(self, name: str) -> None:
        """`name` is bound to something else: it no longer stands for anything."""
        self.aliases.pop(name, None)
        self.values.pop(name, None)

    def imported(self, module: str, asname: str | None) -> None:
        """`import module [as asname]`, after its binding was seen."""
        if asname is None:
            top = module.partition(".")[0]
            if top in _MODULES:
                self.aliases[top] = top
        elif module in _MODULES:
            self.aliases[asname] = module

    def imported_from(self, module: str, name: str, bound: str) -> None:
        """`from module import name [as bound]`, after its binding was seen."""
        dotted = f"{module}.{name}"
        if module in _MODULES and (dotted in self.attributes or f"{dotted}.major" in self.attributes):
            self.aliases[bound] = dotted

    def assigned(self, name: str, value: ast.expr, shadowed: Callable[[str], bool] | None = None) -> None:
        """`name = value` bound once and unconditionally at module level.
        Only what a test can read is kept: a string, a number, a flag, or
        what a name or attribute stands for (not a display's items)."""
        if not isinstance(value, _KEPT):
            return
        known = self.value(value, shadowed or _nothing_shadowed)
        if known is not UNKNOWN:
            self.values[name] = known

    def import_fails(self, module: str) -> bool:
        """Whether `import module` raises ImportError on the target for
        sure (a module of another platform family); False when not known."""
        top = module.partition(".")[0]
        return top in (_POSIX_ONLY if self.platform == "win32" else _WINDOWS_ONLY)

    # ---- tests --------------------------------------------------------------------------

    def evaluate(self, test: ast.expr, shadowed: Callable[[str], bool] | None = None) -> bool | None:
        """True or False when `test` is decidable for the target, else None.
        `shadowed(name)` says whether a scope nearer than the module binds
        `name` (it then stands for nothing known)."""
        value = self.value(test, shadowed or _nothing_shadowed)
        return value if type(value) is bool else None

    def value(self, node: ast.expr, shadowed: Callable[[str], bool]) -> Any:
        """What an expression of a test evaluates to on the target, else UNKNOWN."""
        if isinstance(node, ast.Constant):
            return node.value if type(node.value) in (str, int, bool) else UNKNOWN
        if isinstance(node, (ast.Tuple, ast.List, ast.Set)):
            items = [self.value(e, shadowed) for e in node.elts]
            return UNKNOWN if any(i is UNKNOWN for i in items) else tuple(items)
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.Not):
            inner = self.value(node.operand, shadowed)
            return not inner if type(inner) is bool else UNKNOWN
        if isinstance(node, ast.BoolOp):
            return self.bool_op(node, shadowed)
        if isinstance(node, ast.Compare):
            return self.compare(node, shadowed)
        if isinstance(node, ast.Call):
            return self.call(node, shadowed)
        if isinstance(node, ast.Subscript):
            return self.subscript(node, shadowed)
        path = self.path(node, shadowed)
        if path is None:
            return UNKNOWN
        if path in self.attributes:
            return self.attributes[path]
        return self.values.get(path, UNKNOWN) if "." not in path else UNKNOWN

    def path(self, node: ast.expr, shadowed: Callable[[str], bool]) -> str | None:
        """The dotted path a name or attribute chain stands for (`_os.name`
        -> "os.name"), or a module-level name holding a known value."""
        parts: list[str] = []
        while isinstance(node, ast.Attribute):
            parts.append(node.attr)
            node = node.value
        if not isinstance(node, ast.Name):
            return None
        name = node.id
        base = self.aliases.get(name)
        if base is None:
            if parts or name not in self.values:
                return None
            base = name
        if shadowed(name):
            return None
        return ".".join([base, *reversed(parts)])

    def bool_op(self, node: ast.BoolOp, shadowed: Callable[[str], bool]) -> Any:
        values = [self.value(v, shadowed) for v in node.values]
        decided = [v for v in values if type(v) is bool]
        unknown = len(decided) != len(values)
        if type(node.op) is ast.And:
            if False in decided:
                return False
            return UNKNOWN if unknown else True
        if True in decided:
            return True
        return UNKNOWN if unknown else False

    def compare(self, node: ast.Compare, shadowed: Callable[[str], bool]) -> Any:
        left = self.value(node.left, shadowed)
        for op, comparator in zip(node.ops, node.comparators):
            if left is UNKNOWN:
                return UNKNOWN
            right = self.value(comparator, shadowed)
            if right is UNKNOWN:
                return UNKNOWN
            if type(op) is ast.In or type(op) is ast.NotIn:
                if isinstance(right, _BuiltinNames):
                    holds = right.holds(left)
                elif type(right) is tuple or type(right) is str and type(left) is str:
                    holds = left in right
                else:
                    return UNKNOWN
                if holds is None:
                    return UNKNOWN
                result = holds if type(op) is ast.In else not holds
            else:
                compare = _COMPARE.get(type(op))
                if compare is None or isinstance(left, _BuiltinNames) or isinstance(right, _BuiltinNames):
                    return UNKNOWN
                try:
                    result = compare(left, right)
                except TypeError:
                    return UNKNOWN
            if result is not True:
                return False
            left = right
        return True

    def call(self, node: ast.Call, shadowed: Callable[[str], bool]) -> Any:
        func = node.func
        if node.keywords or type(func) is not ast.Attribute:
            return UNKNOWN
        if not node.args:
            path = self.path(func, shadowed)
            return self.attributes.get(f"{path}()", UNKNOWN) if path is not None else UNKNOWN
        if func.attr not in ("startswith", "endswith") or len(node.args) != 1:
            return UNKNOWN
        subject = self.value(func.value, shadowed)
        argument = self.value(node.args[0], shadowed)
        if type(subject) is not str or not (type(argument) is str or type(argument) is tuple
                                            and all(type(a) is str for a in argument)):
            return UNKNOWN
        return subject.startswith(argument) if func.attr == "startswith" else subject.endswith(argument)

    def subscript(self, node: ast.Subscript, shadowed: Callable[[str], bool]) -> Any:
        subject = self.value(node.value, shadowed)
        if type(subject) is not tuple:
            return UNKNOWN
        index = node.slice
        if type(index) is ast.Slice:
            if index.step is not None:
                return UNKNOWN
            lower = self.value(index.lower, shadowed) if index.lower is not None else None
            upper = self.value(index.upper, shadowed) if index.upper is not None else None
            # Counted from the start only: the target's version may be
            # known to fewer places than `sys.version_info` has.
            if not all(bound is None or type(bound) is int and bound >= 0 for bound in (lower, upper)):
                return UNKNOWN
            return subject[lower:upper]
        position = self.value(index, shadowed)
        if type(position) is int and 0 <= position < len(subject):
            return subject[position]
        return UNKNOWN


def _nothing_shadowed(name: str) -> bool:
    return False


def evaluate(test: ast.expr, version: tuple[int, ...], platform: str) -> bool | None:
    """True or False when `test` is decidable for that interpreter, else None
    (a module that binds nothing but `sys`; see `Environment`)."""
    return Environment(version, platform).evaluate(test)
