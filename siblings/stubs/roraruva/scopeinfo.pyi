# Partial typed stub of roraruva.scopeinfo (sibling layer): the records the
# completions module reads.  Members not declared here read as Incomplete.

from _typeshed import Incomplete
from typing import final

from roraruva.symbolinfo import _Location

@final
class CScopeInfoKey:
    def __init__(self, for_loc: _Location, for_scope: str, scanned_scope: str = "") -> None: ...
    @property
    def for_loc(self) -> _Location: ...
    @property
    def for_scope(self) -> str: ...
    @property
    def scanned_scope(self) -> str: ...

class CScopeInfo:
    def __init__(
        self,
        key: CScopeInfoKey,
        loc: _Location | None = None,
        for_scope: str | None = None,
        type_equivs: dict[str, bytes] | None = None,
        inst_type_equivs: dict[str, bytes] | None = None,
        from_import_star: bool = False,
        domains: Incomplete = None,
        inst_domains: Incomplete = None,
        filtered_out: Incomplete = (),
    ) -> None: ...
    @property
    def key(self) -> CScopeInfoKey: ...
    @property
    def loc(self) -> _Location: ...
    @property
    def for_scope(self) -> str: ...
    @property
    def type_equivs(self) -> dict[str, bytes] | None: ...
    @property
    def inst_type_equivs(self) -> dict[str, bytes] | None: ...
    # Published by roraruva.completionsbuilder when it is imported.
    def GetInfoBytes(self, name: object, default: object = None, inst: bool = False) -> Incomplete: ...
    def __getattr__(self, name: str) -> Incomplete: ...

def __getattr__(name: str) -> Incomplete: ...
