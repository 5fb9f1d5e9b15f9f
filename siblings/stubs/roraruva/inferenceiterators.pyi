# Partial typed stub of roraruva.inferenceiterators (sibling layer).  Members
# not declared here read as Incomplete.

from _typeshed import Incomplete
from collections.abc import Iterable, Iterator
from typing import final

from roraruva.scopeinfo import CScopeInfo

@final
class CScopeInfoIter:
    def __init__(
        self,
        records: Iterable[CScopeInfo | None],
        leaf_is_class: bool = False,
        leaf_is_instance: bool = False,
        leaf_scope: str = "",
        include_names: bool = True,
        include_type_params: bool = False,
    ) -> None: ...
    def __iter__(self) -> Iterator[CScopeInfo | None]: ...
    def __next__(self) -> CScopeInfo | None: ...
    def __getattr__(self, name: str) -> Incomplete: ...

def __getattr__(name: str) -> Incomplete: ...
