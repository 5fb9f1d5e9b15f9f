"""The plugin's hooks as the server's plugin manager registers them: every
hook under its own name, and signature help asked before the other
plugins' (the server takes the first answer)."""

import pluggy
from pylsp import PYLSP, hookspecs

from roraruva.lsp import plugin


def test_the_server_registers_every_hook_and_signature_help_goes_first():
    manager = pluggy.PluginManager(PYLSP)
    manager.add_hookspecs(hookspecs)
    manager.register(plugin, name="roraruva")
    registered = {name: getattr(manager.hook, name).get_hookimpls() for name in plugin.__all__}
    assert {name: [impl.plugin_name for impl in impls] for name, impls in registered.items()} \
        == {name: ["roraruva"] for name in plugin.__all__}
    assert {name for name, impls in registered.items() if impls[0].tryfirst} == {"pylsp_signature_help"}
