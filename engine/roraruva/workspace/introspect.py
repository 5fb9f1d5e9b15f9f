"""Describing compiled modules and builtins from the running interpreter.

Only modules that are not Python source are looked at this way: builtins,
modules compiled into the interpreter and the extension modules of the
interpreter's own library (`is_interpreter_library`).  A `.py` file is never
imported here (nor anywhere in the workspace); any other extension module is
described by this same code in a separate process (`isolated`).  The result is a
`ModuleModel` of the same shape the encoder makes from source, so the
registry treats both alike (and adds from it, to a stub's names, what the
running interpreter has and the stub lacks).
"""

from __future__ import annotations

import functools
import importlib
import importlib.machinery
import os
import sys
import types
from typing import Any

from .model import CLASS, DEFINITION, FUNCTION, MODULE, ModuleModel, Scope, Site

_SIMPLE_VALUES: tuple[type, ...] = (int, float, complex, str, bytes, bool, type(None))
_ROUTINES: tuple[type, ...] = (types.BuiltinFunctionType, types.FunctionType, types.MethodDescriptorType,
             types.WrapperDescriptorType, types.MethodWrapperType, types.ClassMethodDescriptorType,
             types.BuiltinMethodType, staticmethod, classmethod)
_SITE: Site = (0, 0, 0)
_DEF_SITE: Site = (0, 0, int(DEFINITION))     # sites hold plain ints (JSON, marshal)


@functools.lru_cache(maxsize=None)
def _library_folders() -> tuple[tuple[str, ...], tuple[str, ...]]:
    """(the interpreter's own library folders, the folders of installed
    packages), each ending in a separator, links resolved."""
    import sysconfig
    paths = sysconfig.get_paths()
    own = {paths[key] for key in ("stdlib", "platstdlib") if paths.get(key)}
    installed = {paths[key] for key in ("purelib", "platlib") if paths.get(key)}
    return (tuple(os.path.join(os.path.realpath(folder), "") for folder in sorted(own)),
            tuple(os.path.join(os.path.realpath(folder), "") for folder in sorted(installed)))


_PACKAGE_FOLDER_NAMES = ("site-packages", "dist-packages")


def is_interpreter_library(path: str) -> bool:
    """Whether the file is part of the interpreter's own library (its
    standard library folder or `lib-dynload`), links resolved.  Installed
    packages are not, also where they live inside that folder
    (`lib/python3.11/site-packages`) or come from the system's package
    manager (Debian's `dist-packages`)."""
    own, installed = _library_folders()
    real = os.path.realpath(path)
    if real.startswith(installed):
        return False
    for folder in own:
        if real.startswith(folder):
            inside = real[len(folder):].split(os.sep)[:-1]
            return not any(part in _PACKAGE_FOLDER_NAMES for part in inside)
    return False


def is_compiled_name(name: str) -> bool:
    """Whether `name` can be imported here without running anything but
    the interpreter's own code: a module built into the interpreter, one
    already imported, or a top-level extension module of the interpreter's
    own library."""
    if name in sys.builtin_module_names or name in sys.modules:
        return True
    if "." in name:
        return False
    try:
        found = importlib.machinery.PathFinder.find_spec(name)
    except (ImportError, ValueError):
        return False
    return (found is not None and isinstance(found.loader, importlib.machinery.ExtensionFileLoader)
            and isinstance(found.origin, str) and is_interpreter_library(found.origin))


def live_module(name: str) -> types.ModuleType | None:
    """The module object when it can be had without running Python source."""
    module = sys.modules.get(name)
    if module is not None:
        return module
    if not is_compiled_name(name):
        return None
    try:
        return importlib.import_module(name)
    except Exception:           # an extension that fails to initialise: nothing to describe
        return None


def signature_text(obj: Any, name: str) -> str:
    """`name(params)` in the vocabulary's parameter syntax, from
    `inspect.signature` where it answers, else `name(*args,**kwargs)`."""
    import inspect
    try:
        signature = inspect.signature(obj)
    except (TypeError, ValueError):
        return f"{name}(*args,**kwargs)"
    parts = []
    kinds = inspect.Parameter
    saw_star = False
    last_positional_only = None
    params = list(signature.parameters.values())
    for index, param in enumerate(params):
        if param.kind is kinds.POSITIONAL_ONLY:
            last_positional_only = index
    for index, param in enumerate(params):
        has_default = param.default is not kinds.empty
        if param.kind is kinds.VAR_POSITIONAL:
            parts.append("*" + param.name)
            saw_star = True
        elif param.kind is kinds.VAR_KEYWORD:
            parts.append("**" + param.name)
        else:
            if param.kind is kinds.KEYWORD_ONLY and not saw_star:
                parts.append("*")
                saw_star = True
            parts.append(param.name + ("=" if has_default else ""))
        if index == last_positional_only:
            parts.append("/")
    return f"{name}({','.join(parts)})"


def _is_local(value: object, home: types.ModuleType | None) -> bool:
    """A class the described module itself holds under its own name (compiled
    classes often claim another `__module__`: `_io.FileIO` says "io")."""
    return isinstance(value, type) and home is not None and getattr(home, value.__name__, None) is value


def _value_entries(value: object, scope: Scope, name: str, home: types.ModuleType | None) -> list[bytes]:
    """The entries that describe one attribute value."""
    if isinstance(value, types.ModuleType):
        target = getattr(value, "__name__", name).encode()
        return [b":s", b":i" + target, b":a" + target]
    if isinstance(value, type):
        if value.__name__ == name and scope.kind == MODULE and _is_local(value, home):
            bases = ",".join(_base_text(base, home) for base in value.__bases__ if base is not object)
            return [b":s", f":c{name}({bases})".encode()]
        qualified = f"{value.__module__}.{value.__qualname__}" if value.__module__ != "builtins" \
            else value.__qualname__
        return [b":s", b"=" + qualified.encode()]
    if _is_routine(value):
        if scope.kind == CLASS:
            # Members of compiled classes are mostly slot wrappers without a
            # useful signature; asking each one costs more than it tells.
            return [b":s", b":m" + name.encode() + b"(self,*args,**kwargs)"]
        return [b":s", b":f" + signature_text(value, name).encode()]
    if isinstance(value, _SIMPLE_VALUES):
        text = repr(value)
        if len(text) <= 80 and "\n" not in text:
            return [b":s" + text.encode("utf-8", "replace")]
        return [b":s" + type(value).__name__.encode() + b"()"]
    cls = type(value)
    if cls.__module__ == "builtins":
        return [b":s" + cls.__qualname__.encode() + b"()"] if cls.__qualname__.isidentifier() else [b":s"]
    return [b":s"]


def _base_text(base: type, home: types.ModuleType | None) -> str:
    if _is_local(base, home) or base.__module__ == "builtins":
        return base.__name__
    return f"{base.__module__}.{base.__qualname__}"


def _own_names(obj: object) -> list[str]:
    if isinstance(obj, type):
        return list(vars(obj))
    try:
        return list(dir(obj))
    except Exception:
        return []


def _only_annotated(scope: Scope, name: str) -> bool:
    """A class attribute the stub only annotates (`args: tuple`): on a
    compiled class it is a real attribute of the class, described here."""
    if scope.kind != CLASS:
        return False
    entries = scope.entries_of(name) or ()
    return not any(e[1:2] == b"s" for e in entries)


def _is_routine(value: Any) -> bool:
    return isinstance(value, _ROUTINES) or (callable(value) and not isinstance(value, type) and type(
        value).__name__ in ("builtin_function_or_method", "cython_function_or_method"))


def _parameters(obj: Any, scope: Scope) -> None:
    """The parameters of a routine as a function scope's names."""
    import inspect
    try:
        signature = inspect.signature(obj)
    except (TypeError, ValueError):
        return
    for param in signature.parameters.values():
        scope.param_names.append(param.name)
        scope.add(param.name, b":A", _SITE)
        scope.add(param.name, b":s", _SITE)


def _describe_names(model: ModuleModel, scope: Scope, owner: object, names: list[str],
                    home: types.ModuleType | None, known: ModuleModel | None) -> None:
    known_scope = known.scopes.get(scope.name) if known is not None else None
    for name in names:
        child_name = f"{scope.name}.{name}" if scope.name else name
        if known_scope is not None and known_scope.has_name(name) and not _only_annotated(known_scope, name):
            # Described already (by the stub): only a class's missing
            # attributes are looked at.
            if known is not None and child_name in known.scopes and known.scopes[child_name].kind == CLASS \
                    and scope.kind == MODULE:
                value = getattr(owner, name, None)
                if isinstance(value, type):
                    child = Scope(child_name, CLASS, scope)
                    model.scopes[child_name] = child
                    _describe_names(model, child, value, list(vars(value)), home, known)
            continue
        try:
            value = vars(owner)[name] if isinstance(owner, type) else getattr(owner, name)
        except Exception:
            continue
        if isinstance(value, (staticmethod, classmethod)):
            value = value.__func__
        for entry in _value_entries(value, scope, name, home):
            scope.add(name, entry, _DEF_SITE if entry[1:2] in b"fmc" else _SITE)
        if child_name in model.scopes:
            continue
        if _is_routine(value):
            child = Scope(child_name, FUNCTION, scope)
            model.scopes[child_name] = child
            scope.children.append(child)
            if scope.kind == MODULE:
                _parameters(value, child)
        elif value.__class__ is not None and _is_local(value, home) and value.__name__ == name \
                and scope.kind == MODULE:
            child = Scope(child_name, CLASS, scope)
            child.bases = [_base_text(base, home) for base in value.__bases__]
            model.scopes[child_name] = child
            scope.children.append(child)
            _describe_names(model, child, value, list(vars(value)), home, known)


def present_names(module: types.ModuleType, known: ModuleModel | None) -> dict[str, frozenset[str]]:
    """Per scope of the stub (`""` and its classes), the names the live
    module or class really has (`dir`), so that a stub's names for other
    platforms or versions are left out."""
    present: dict[str, frozenset[str]] = {}
    try:
        present[""] = frozenset(dir(module))
    except Exception:
        return present
    if known is None:
        return present
    for name, scope in known.scopes.items():
        if scope.kind != CLASS or "." in name:
            continue
        value = getattr(module, name, None)
        if isinstance(value, type):
            try:
                present[name] = frozenset(dir(value))
            except Exception:
                pass
    return present


def describe(module: types.ModuleType, path: str, known: ModuleModel | None = None) -> ModuleModel:
    """The model of a live (compiled) module at location `path`: every
    attribute of the module, and every attribute that its own classes
    define themselves (inherited ones come through their bases).  With
    `known` (the module's stub), only what the stub lacks: its missing
    module attributes and its classes' missing attributes."""
    model = ModuleModel(path)
    scope = Scope("", MODULE, None, (1, 0, 1, 0))
    model.scopes[""] = scope
    try:
        names = list(vars(module))
    except TypeError:
        names = _own_names(module)
    _describe_names(model, scope, module, names, module, known)
    return model
