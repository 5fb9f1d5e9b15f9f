# Partial typed stub of roraruva.inferenceengine (sibling layer).  Members not
# declared here read as Incomplete.

from _typeshed import Incomplete

from roraruva.inferencectx import CInferContext
from roraruva.symbolinfo import CLocationCache

class CInferenceEngine:
    def __init__(self, loc_cache: CLocationCache | None = None, registry: object | None = None) -> None: ...
    _fLocCache: CLocationCache
    def NewContext(self) -> CInferContext: ...
    def __getattr__(self, name: str) -> Incomplete: ...

def __getattr__(name: str) -> Incomplete: ...
