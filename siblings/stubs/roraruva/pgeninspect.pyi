# Partial typed stub of roraruva.pgeninspect (sibling layer).  Members not
# declared here read as Incomplete.

from _typeshed import Incomplete
from collections.abc import Iterable

class CNode:
    def __init__(self, kind: str = "", children: Iterable[CNode] = ()) -> None: ...
    def __getattr__(self, name: str) -> Incomplete: ...

def __getattr__(name: str) -> Incomplete: ...
