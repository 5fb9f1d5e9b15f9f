"""What a type checker makes of the installed package: the module, the
workspace API and the plugin's translations.

mypy is given no path: it must find the stubs in the venv through the
packages' py.typed markers.  One client file, checked with --strict, holds
calls the module takes (by keyword, with the types it takes), the types a
caller reads back, and misuse that must be refused; each line that expects
an error or a revealed type says so in a trailing comment."""

import re

import pytest
from mypy import api

CLIENT = '''
from roraruva.completionsbuilder import (
    BytesFindByte, CCompletionsBuilder, CSingleScopeNameFinder, Utf8Concat2, Utf8Concat3,
    _CIsDefinedSupport, __pyx_unpickle_CSingleScopeNameFinder)
from roraruva.inferencectx import CInferContext
from roraruva.inferenceengine import CInferenceEngine
from roraruva.scopeinfo import CScopeInfo
from roraruva.symbolinfo import CFullyScopedName, CSingleResolvedInfo
from roraruva.workspace.workspace import Workspace
from roraruva.lsp.items import completion_item


def complete(engine: CInferenceEngine, resolved: set[CSingleResolvedInfo],
             at: CFullyScopedName) -> dict[str, tuple[str, ...]]:
    fully_scoped: dict[str, CFullyScopedName] = {}
    builder = CCompletionsBuilder(engine, visible_from=at, for_attrib=True,
                                  include_builtins=False, fully_scoped_dict=fully_scoped,
                                  rewrite_scope_if_instance_scope=False)
    builder.Build(resolved=resolved, ctx=engine.NewContext())
    return builder.GetCompletionsDict()


def names_used(engine: CInferenceEngine, info: CScopeInfo, ctx: CInferContext) -> set[str]:
    finder = CSingleScopeNameFinder(engine=engine)
    finder.Find(info=info, inst_names=False, ctx=ctx)
    return finder.fNamesUsed or set()


class RecordingFinder(CSingleScopeNameFinder):
    pass


def read_back(engine: CInferenceEngine, builder: CCompletionsBuilder,
              finder: CSingleScopeNameFinder) -> None:
    reveal_type(builder.GetCompletionsDict())  # R: builtins.dict[builtins.str, builtins.tuple[builtins.str, ...]]
    reveal_type(builder._fIsDefinedSupport)  # R: Union[roraruva.completionsbuilder._CIsDefinedSupport, Any]
    reveal_type(finder.GetNamesForKinds(1, 2, 3))  # R: Union[builtins.set[builtins.str], None]
    reveal_type(Utf8Concat2("a", "b"))  # R: builtins.str
    reveal_type(Utf8Concat3("a", b"b", None))  # R: builtins.bytes
    reveal_type(__pyx_unpickle_CSingleScopeNameFinder(RecordingFinder, 0x11206bf, None))  # R: client.RecordingFinder
    reveal_type(BytesFindByte(b"abc", c=98, start=1))  # R: builtins.int


def misuse(engine: CInferenceEngine, builder: CCompletionsBuilder, names: list[str]) -> None:
    CCompletionsBuilder(engine, visiblefrom=None)  # E: Unexpected keyword argument "visiblefrom"
    CCompletionsBuilder()  # E: Missing positional argument "engine"
    builder.Build(names, None)  # E: Argument 1 to "Build" of "CCompletionsBuilder" has incompatible type
    builder._fForAttrib = True  # E: is read-only
    builder.Typo()  # E: "CCompletionsBuilder" has no attribute "Typo"
    CSingleScopeNameFinder(engine, True)  # E: Too many positional arguments
    _CIsDefinedSupport._kCompletionPrefixes = []  # E: Cannot assign to final attribute "_kCompletionPrefixes"
    BytesFindByte(b"abc", 98, start="1")  # E: Argument "start" to "BytesFindByte" has incompatible type


class Mine(CCompletionsBuilder):  # E: Cannot inherit from final class "CCompletionsBuilder"
    pass


def editor(workspace: Workspace, text: str) -> None:
    reveal_type(workspace.completions("m.py", 1, 0, text))  # R: builtins.list[roraruva.workspace.workspace.Completion]
    reveal_type(workspace.completions("m.py", 1, 0)[0].kind)  # R: builtins.str
    reveal_type(workspace.complete("m.py", 1, 0))  # R: builtins.list[Tuple[builtins.str, builtins.tuple[builtins.str, ...]]]
    workspace.completions("m.py", "1", 0)  # E: Argument 2 to "completions" of "Workspace" has incompatible type "str"
    reveal_type(completion_item(workspace.completions("m.py", 1, 0)[0]))  # R: builtins.dict[builtins.str, Any]
'''


def expectations(kind):
    """Line number -> the text a `# kind: text` comment expects there."""
    found = {}
    for number, line in enumerate(CLIENT.splitlines(), start=1):
        match = re.search(rf"# {kind}: (.*)$", line)
        if match:
            found[number] = match.group(1).strip()
    return found


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    """mypy's findings on the client: line -> list of (severity, message)."""
    folder = tmp_path_factory.mktemp("client")
    client = folder / "client.py"
    client.write_text(CLIENT)
    out, err, status = api.run(["--strict", "--show-error-codes", "--no-error-summary",
                                "--cache-dir", str(folder / "cache"), str(client)])
    assert status in (0, 1), err  # 2: mypy itself failed (a stub it could not read)
    findings = {}
    for line in out.splitlines():
        match = re.match(r"(.*?):(\d+): (error|note): (.*)$", line)
        assert match, f"unexpected mypy output: {line}"
        path, number, severity, text = match.groups()
        if path.endswith("client.py"):
            findings.setdefault(int(number), []).append((severity, text))
        else:
            # Notes point into the stubs ("defined here"); an error there is
            # a stub mypy cannot use.
            assert severity == "note", line
    return findings


def test_calls_the_module_takes_type_check(report):
    expected = set(expectations("E")) | set(expectations("R"))
    unexpected = {line: found for line, found in report.items() if line not in expected}
    assert unexpected == {}


@pytest.mark.parametrize("line, revealed", expectations("R").items())
def test_types_read_back(report, line, revealed):
    assert ("note", f'Revealed type is "{revealed}"') in report.get(line, [])


@pytest.mark.parametrize("line, message", expectations("E").items())
def test_misuse_is_refused(report, line, message):
    errors = [text for severity, text in report.get(line, []) if severity == "error"]
    assert any(message in text for text in errors), errors
