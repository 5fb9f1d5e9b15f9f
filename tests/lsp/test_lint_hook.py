"""The lint hook as the server calls it: the document's unsaved text is
scanned, each edit is followed, the setting switches it off, and an
internal error is logged and answered with no diagnostics."""

import logging

import pytest

from roraruva.lsp import plugin, sessions


def lint(server, document):
    found = plugin.pylsp_lint(server.config, server.workspace, document, is_saved=False)
    return [(item["message"], item["range"]["start"]["line"], item["range"]["start"]["character"],
             item["range"]["end"]["character"], item["severity"]) for item in found]


def test_findings_of_the_unsaved_text(server):
    server.write({"main.py": "print('saved')\n"})
    document, _ = server.open("main.py", """\
        import os, json
        def f():
            unused = 1
            return os.sep + missing
        """)
    assert lint(server, document) == [
        ("'json' imported but unused", 0, 11, 15, 2),
        ("local variable 'unused' is assigned to but never used", 2, 4, 10, 2),
        ("undefined name 'missing'", 3, 20, 27, 1),
    ]


def test_findings_of_a_text_being_typed(server):
    document, _ = server.open("main.py", "import os\nimport json\nx = json.dumps(\nprint(1)\n")
    messages = [item[0] for item in lint(server, document)]
    assert messages[0] == "'os' imported but unused" and messages[1].startswith("syntax error: ")
    assert len(messages) == 2


def test_edits_are_followed(server):
    document, _ = server.open("main.py", "import os\nos.sep\n")
    assert lint(server, document) == []
    server.change(document, "import os\nimport json\nos.sep\n")
    assert lint(server, document) == [("'json' imported but unused", 1, 7, 11, 2)]
    server.change(document, "import os\nimport json\nos.sep, json\n")
    assert lint(server, document) == []


def test_columns_in_utf16_units(server):
    document, _ = server.open("main.py", "s = '😀'; nowhere\n")
    assert lint(server, document) == [("undefined name 'nowhere'", 0, 10, 17, 1)]


def test_syntax_error_is_one_diagnostic(server):
    document, _ = server.open("main.py", "def f(:\n    pass\n")
    [(message, line, _, _, severity)] = lint(server, document)
    assert message.startswith("syntax error") and line == 0 and severity == 1


def test_switched_off(server):
    server.settings(diagnostics=False)
    document, _ = server.open("main.py", "import json\n")
    assert lint(server, document) == []


@pytest.mark.parametrize("error", [RuntimeError("scan fault"), RecursionError("scan fault")])
def test_internal_error_is_logged_and_answers_nothing(server, monkeypatch, caplog, error):
    document, _ = server.open("main.py", "import json\n")
    workspace = sessions.session_for(server.workspace).workspace

    def broken(*args, **kwargs):
        raise error
    monkeypatch.setattr(workspace, "warnings", broken)
    with caplog.at_level(logging.ERROR, logger="roraruva.lsp.plugin"):
        assert lint(server, document) == []
    assert "scan fault" in caplog.text
    monkeypatch.undo()
    assert lint(server, document) == [("'json' imported but unused", 0, 7, 11, 2)]


def test_noqa_comments(server):
    document, _ = server.open("main.py", "import os  # noqa\nimport json  # noqa: F841\nimport re  # noqa: F401\n")
    assert lint(server, document) == [("'json' imported but unused", 1, 7, 11, 2)]


def test_the_documents_configuration(server):
    server.write({"pyproject.toml": "[tool.roraruva]\nper-file-ignores = {'tests/*' = ['F401']}\n"})
    source = "import json\nmissing\n"
    document, _ = server.open("tests/test_a.py", source)
    assert [found[0] for found in lint(server, document)] == ["undefined name 'missing'"]
    document, _ = server.open("main.py", source)
    assert len(lint(server, document)) == 2
    # An edited configuration is read again.
    server.write({"pyproject.toml": "[tool.roraruva]\nignore = ['undefined-name']\n"})
    assert [found[0] for found in lint(server, document)] == ["'json' imported but unused"]


def test_an_excluded_document_is_still_checked(server):
    server.write({"pyproject.toml": "[tool.roraruva]\nextend-exclude = ['gen']\n"})
    document, _ = server.open("gen/main.py", "import json\n")
    assert len(lint(server, document)) == 1


def test_a_bad_configuration_is_logged_and_the_findings_kept(server, caplog):
    server.write({"pyproject.toml": "[tool.roraruva]\nselect = 3\n"})
    document, _ = server.open("main.py", "import json\n")
    with caplog.at_level(logging.WARNING, logger="roraruva.lsp.plugin"):
        assert lint(server, document) == [("'json' imported but unused", 0, 7, 11, 2)]
    assert "[tool.roraruva] select: expected a list of codes, got 3" in caplog.text
