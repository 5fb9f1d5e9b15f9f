"""Parse-tree construction: bound by the completions module, not used by it."""


class NodeConverter:
    """Turns raw parser output into parse-tree nodes."""


class Parser:
    """Parses source text into a parse tree."""
