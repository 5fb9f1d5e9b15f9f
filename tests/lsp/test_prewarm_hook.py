"""At the server's start the plugin loads the common modules into the
session's workspace in a background thread, one module per hold of the
session's lock; switched off with completions and signature help."""

import logging

from roraruva.lsp import plugin, sessions


def loaded_names(server):
    workspace = sessions.session_for(server.workspace).workspace
    return {module.name for module in workspace.registry.by_loc.values()}


def test_modules_are_loaded_in_the_background(server):
    thread = plugin.start_prewarm(server.config, server.workspace, ("os",))
    assert thread.daemon
    thread.join(timeout=120)
    assert not thread.is_alive()
    assert {"os", "builtins"} <= loaded_names(server)
    # A request after it is answered from what was loaded.
    document, position = server.open("main.py", "import os\nos.getc|")
    items = plugin.pylsp_completions(server.config, server.workspace, document, position)
    assert {item["label"] for item in items if item["label"].startswith("getc")} == {"getcwd", "getcwdb"}


def test_requests_are_answered_while_it_runs(server):
    session = sessions.session_for(server.workspace)
    with session.lock:
        thread = plugin.start_prewarm(server.config, server.workspace, ("os", "typing", "json"))
        # The thread waits for the lock; a request holding it goes first.
        thread.join(timeout=0.2)
        assert thread.is_alive()
    document, position = server.open("main.py", "import os\nos.getc|")
    items = plugin.pylsp_completions(server.config, server.workspace, document, position)
    assert {item["label"] for item in items if item["label"].startswith("getc")} == {"getcwd", "getcwdb"}
    thread.join(timeout=120)
    assert not thread.is_alive()


def test_nothing_is_loaded_when_switched_off(server):
    server.settings(completions=False, signatures=False)
    plugin.start_prewarm(server.config, server.workspace, ("os",)).join(timeout=120)
    assert "os" not in loaded_names(server)


def test_initialize_hook_starts_it_and_a_failure_is_logged(server, monkeypatch, caplog):
    started = []
    monkeypatch.setattr(plugin, "start_prewarm", lambda config, workspace: started.append(workspace))
    plugin.pylsp_initialize(server.config, server.workspace)
    assert started == [server.workspace]

    def broken(config, workspace):
        raise RuntimeError("no threads left")
    monkeypatch.setattr(plugin, "start_prewarm", broken)
    with caplog.at_level(logging.ERROR, logger="roraruva.lsp.plugin"):
        plugin.pylsp_initialize(server.config, server.workspace)
    assert "no threads left" in caplog.text
