"""The typed stubs in the package tree against the running modules.

stubtest (scripts/stubtest.sh, run by the package gate) compares names and
kinds, but it cannot read the argument lists of native functions, which carry
no signatures, and it skips names with a leading underscore.  These tests
cover what a type checker takes from the stubs and stubtest leaves open:

* every argument a stub declares is accepted under that name (by keyword
  unless the stub makes it positional-only), and every argument it calls
  optional can be left out: the call may fail on the values passed, never on
  the argument list;
* the module's stub declares exactly the classes, methods, read-only
  attributes and functions the running module has, private ones included;
* each stub lies beside its module in the package tree, and the packages
  carry their py.typed markers."""

import ast
import importlib
import re
from pathlib import Path

import pytest

import kernlib
import roraruva
import roraruva.completionsbuilder as cb

PACKAGES = (roraruva, kernlib)

# What the argument parsers (the module's own and the interpreter's) say
# about argument counts and names, as opposed to the values' types.
ARGUMENT_ERROR = re.compile(r"takes (exactly|at least|at most|no) |required argument|"
                            r"missing .*argument|unexpected keyword|invalid keyword|multiple values")

# Dunder methods whose arguments the stubs declare and a caller may pass.
CHECKED_DUNDERS = {"__init__", "__setstate__", "__reduce__"}

# Classes whose objects cannot be made without constructor arguments.
SAMPLE_ARGUMENTS = {
    "CFullyScopedName": ("/p/m.py", "", "name"),
    "CScopeInfoKey": ("/p/m.py", ""),
    "CSingleResolvedInfo": ("/p/m.py", ord("s")),
}


class Probe:
    """An argument value no function takes as meaningful input: past the
    argument parser, the function refuses it or has no use for it."""


def stub_files():
    files = []
    for package in PACKAGES:
        files += sorted(Path(package.__path__[0]).glob("*.pyi"))
    return files


def module_name(stub):
    return stub.parent.name + "." + stub.stem


def parameters(func):
    """(name, positional_only, has_default) for each parameter a caller
    passes; self, *args and **kwargs left out."""
    args = func.args
    positional = args.posonlyargs + args.args
    defaults = [False] * (len(positional) - len(args.defaults)) + [True] * len(args.defaults)
    found = []
    for index, (arg, has_default) in enumerate(zip(positional, defaults)):
        # A leading double underscore marks a positional-only parameter.
        positional_only = index < len(args.posonlyargs) or (
            arg.arg.startswith("__") and not arg.arg.endswith("__"))
        found.append((arg.arg, positional_only, has_default))
    found += [(arg.arg, False, default is not None)
              for arg, default in zip(args.kwonlyargs, args.kw_defaults)]
    return found


def is_property(func):
    return any(isinstance(d, ast.Name) and d.id == "property" for d in func.decorator_list)


def declared_callables():
    """(id, module, class name or None, function name, parameters) for every
    function and method the stubs declare; an overloaded name once."""
    found = []
    for stub in stub_files():
        tree = ast.parse(stub.read_text())
        modname = module_name(stub)
        scopes = [(None, tree.body)] + [(node.name, node.body) for node in tree.body
                                        if isinstance(node, ast.ClassDef)]
        for class_name, body in scopes:
            seen = set()
            for node in body:
                if not isinstance(node, ast.FunctionDef) or node.name in seen:
                    continue
                seen.add(node.name)
                if node.name == "__getattr__" or is_property(node):
                    continue
                if node.name.startswith("__") and node.name.endswith("__") and \
                        node.name not in CHECKED_DUNDERS:
                    continue
                params = parameters(node)
                if class_name is not None:
                    params = params[1:]  # self
                where = f"{modname}.{class_name}.{node.name}" if class_name else f"{modname}.{node.name}"
                found.append(pytest.param(modname, class_name, node.name, params, id=where))
    return found


def runtime_callable(modname, class_name, name):
    module = importlib.import_module(modname)
    if class_name is None:
        return getattr(module, name)
    cls = getattr(module, class_name)
    if name == "__init__":
        return cls  # the whole constructor: allocation and initialisation
    try:
        obj = cls.__new__(cls)
    except TypeError:
        obj = cls(*SAMPLE_ARGUMENTS[class_name])
    return getattr(obj, name)


def call(target, params, include_optional):
    """Calls target with a Probe for each parameter: positional-only ones by
    position, the others by keyword; answers the TypeError the argument
    parser raised, or None."""
    positional = []
    keywords = {}
    for name, positional_only, has_default in params:
        if has_default and not include_optional:
            continue
        if positional_only:
            positional.append(Probe())
        else:
            keywords[name] = Probe()
    try:
        target(*positional, **keywords)
    except TypeError as error:
        if ARGUMENT_ERROR.search(str(error)):
            return error
    except Exception:  # what the function does with a Probe is not the question
        pass
    return None


CALLABLES = declared_callables()


@pytest.mark.parametrize("modname, class_name, name, params", CALLABLES)
def test_every_declared_argument_is_taken_under_its_name(modname, class_name, name, params):
    target = runtime_callable(modname, class_name, name)
    assert call(target, params, include_optional=True) is None


@pytest.mark.parametrize("modname, class_name, name, params",
                         [p for p in CALLABLES if any(has_default for *_, has_default in p.values[3])])
def test_every_optional_argument_can_be_left_out(modname, class_name, name, params):
    target = runtime_callable(modname, class_name, name)
    assert call(target, params, include_optional=False) is None


def test_argument_errors_of_every_kind_of_parser_are_recognised():
    # The module's own parser, the interpreter's keyword parser, a method
    # that takes no keywords, and a missing argument: a stub that gets a name
    # or a default wrong is caught whichever parser the function uses.
    from roraruva.inferencectx import CInferContext
    from roraruva.symbolinfo import CLocationCache
    wrong = [(cb.BytesFindByte, [], {"b": b"x", "c": 1, "misnamed": 0}),
             (CInferContext().SubContext, [], {"misnamed": 0}),
             (CLocationCache().GetLocation, [], {"text": "/p/m.py"}),
             (cb.CCompletionsBuilder, [], {}),
             (CInferContext, [], {"engine": None, "misnamed": 0})]
    for target, args, kwargs in wrong:
        with pytest.raises(TypeError) as raised:
            target(*args, **kwargs)
        assert ARGUMENT_ERROR.search(str(raised.value)), raised.value


# ---- the module's stub declares what the module has --------------------------

STUB = Path(cb.__file__).with_name("completionsbuilder.pyi")


def stub_tree():
    return ast.parse(STUB.read_text())


def stub_class(name):
    return next(node for node in stub_tree().body if isinstance(node, ast.ClassDef) and node.name == name)


def class_members(node):
    names = set()
    for item in node.body:
        if isinstance(item, ast.FunctionDef):
            names.add(item.name)
        elif isinstance(item, ast.AnnAssign):
            names.add(item.target.id)
    return names


def runtime_members(cls):
    return {name for name in vars(cls)
            if not (name.startswith("__") and name.endswith("__")) or name in CHECKED_DUNDERS} - {
        "__pyx_vtable__"}


@pytest.mark.parametrize("cls", [cb._CIsDefinedSupport, cb.CCompletionsBuilder,
                                 cb.CSingleScopeNameFinder], ids=lambda cls: cls.__name__)
def test_stub_declares_every_member_of_the_class(cls):
    assert class_members(stub_class(cls.__name__)) == runtime_members(cls)


@pytest.mark.parametrize("cls", [cb._CIsDefinedSupport, cb.CCompletionsBuilder,
                                 cb.CSingleScopeNameFinder], ids=lambda cls: cls.__name__)
def test_stub_properties_are_the_read_only_attributes(cls):
    properties = {item.name for item in stub_class(cls.__name__).body
                  if isinstance(item, ast.FunctionDef) and is_property(item)}
    bare = cls.__new__(cls)
    for name in properties:
        with pytest.raises(AttributeError):
            setattr(bare, name, getattr(bare, name))
    fields = {name for name, value in vars(cls).items() if type(value).__name__ == "getset_descriptor"}
    assert properties == fields


def test_stub_declares_every_class_and_function_of_the_module():
    declared = {node.name for node in stub_tree().body
                if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    published = {name for name, value in vars(cb).items()
                 if callable(value) and not isinstance(value, type(cb))
                 and (not name.startswith("__") or name.startswith("__pyx_unpickle"))}
    assert declared == published


# ---- where the stubs land ------------------------------------------------------


@pytest.mark.parametrize("stub", stub_files(), ids=module_name)
def test_each_stub_lies_beside_its_module(stub):
    module = importlib.import_module(module_name(stub))
    assert Path(module.__file__).parent == stub.parent
    assert Path(module.__file__).name.startswith(stub.stem + ".")


@pytest.mark.parametrize("package", PACKAGES, ids=lambda p: p.__name__)
def test_packages_are_marked_typed(package):
    assert (Path(package.__path__[0]) / "py.typed").is_file()
