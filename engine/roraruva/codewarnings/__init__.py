"""Code warnings: unused imports, unused local variables and undefined
names, from the names `CSingleScopeNameFinder` finds in each scope.

`scan` reads sources and returns findings, `rules` decides, `messages`
holds the findings' kinds and `reporter` prints them; `roraruva.names` is
the command and `Workspace.warnings` the editor's entry point."""

from .messages import (MESSAGES, Finding, InvalidSyntax, Message, UndefinedExport, UndefinedLocal, UndefinedName,
                       UnreadableFile, UnusedImport, UnusedPackageImport, UnusedVariable)
from .scan import NameScanner, python_files, scan_paths

__all__ = ["MESSAGES", "Finding", "InvalidSyntax", "Message", "NameScanner", "UndefinedExport", "UndefinedLocal",
           "UndefinedName", "UnreadableFile", "UnusedImport", "UnusedPackageImport", "UnusedVariable", "python_files",
           "scan_paths"]
