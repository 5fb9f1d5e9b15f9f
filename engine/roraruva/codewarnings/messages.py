"""What the scanner reports: `Finding`, and one class per kind of message
with its stable short code and how its text reads."""

from __future__ import annotations

from .codes import rule_of


class Finding:
    """One warning at one place of one file.

    `line` is 1-based; `column` and `end_column` are 0-based and counted in
    characters, as editors count them (`end_column` None where the extent
    is not known).  `name` is the name the message is about (None for a
    file that cannot be read or parsed).
    """

    __slots__ = ("path", "line", "column", "end_column", "code", "message", "name")

    def __init__(self, path: str, line: int, column: int, end_column: int | None, code: str, message: str,
                 name: str | None = None) -> None:
        self.path = path
        self.line = line
        self.column = column
        self.end_column = end_column
        self.code = code
        self.message = message
        self.name = name

    def sort_key(self) -> tuple[str, int, int, str, str]:
        return (self.path, self.line, self.column, self.code, self.message)

    def as_dict(self) -> dict[str, str | int]:
        """The command's JSON form: the column 1-based, as in its text
        output; `rule` is the code's rule code (`F401`, see `codes`)."""
        return {"path": self.path, "line": self.line, "col": self.column + 1, "code": self.code,
                "rule": rule_of(self.code), "message": self.message}

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Finding):
            return NotImplemented
        return self.sort_key() == other.sort_key() and self.end_column == other.end_column

    def __hash__(self) -> int:
        return hash(self.sort_key())

    def __repr__(self) -> str:
        return f"Finding({self.path!r}, {self.line}, {self.column}, {self.code!r}, {self.message!r})"


class Message:
    """A kind of finding.  `code` never changes once published: scripts
    filter on it."""

    code = ""
    template = "%s"

    @classmethod
    def finding(cls, path: str, line: int, column: int, end_column: int | None, subject: str | tuple[object, ...],
                name: str | None = None) -> Finding:
        """`subject` fills the template: one value, or a tuple of them for a
        template with several."""
        values = subject if isinstance(subject, tuple) else (subject,)
        return Finding(path, line, column, end_column, cls.code, cls.template % values, name)


class UnusedImport(Message):
    """An import whose name nothing reads.  The subject is the import as
    written: `os.path`, `pkg.mod.name`, `numpy as np`, `.sibling`."""

    code = "unused-import"
    template = "%r imported but unused"


class UnusedPackageImport(UnusedImport):
    """An unused import at the top level of a package's `__init__.py`,
    where an import is often meant as the package's own name: the text
    says how to make it one."""

    template = "%r imported but unused; re-export it with `as` or in `__all__`"


class UnusedVariable(Message):
    """A local variable assigned and never read."""

    code = "unused-variable"
    template = "local variable %r is assigned to but never used"


class UndefinedName(Message):
    """A name read where no visible scope binds it and that is no builtin."""

    code = "undefined-name"
    template = "undefined name %r"


class UndefinedLocal(Message):
    """A read of a function's local before the function binds it, where an
    enclosing scope binds the name (the read raises UnboundLocalError).  The
    subject is (name, line of the enclosing binding)."""

    code = "undefined-local"
    template = "local variable %r defined in enclosing scope on line %d referenced before assignment"


class UndefinedExport(Message):
    """A name listed in the module's `__all__` that the module does not bind."""

    code = "undefined-export"
    template = "undefined name %r in __all__"


class InvalidSyntax(Message):
    """A file that does not parse: the parser's message."""

    code = "syntax-error"
    template = "syntax error: %s"


class UnreadableFile(Message):
    """A file that cannot be read or decoded: what went wrong and what to do."""

    code = "unreadable-file"
    template = "%s"


MESSAGES: tuple[type[Message], ...] = (UnusedImport, UnusedPackageImport, UnusedVariable, UndefinedName,
                                       UndefinedLocal, UndefinedExport, InvalidSyntax, UnreadableFile)
