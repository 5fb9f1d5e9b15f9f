"""The language-server plugin: the workspace's completions and warnings in
an editor, through Debian's `python3-pylsp` (registered in the server's
`pylsp` entry-point group as `roraruva`).

`plugin` holds the server's hooks; the other modules translate between the
protocol and the workspace: `positions` (the protocol's UTF-16 columns),
`items` (completion items), `sessions` (one workspace per server
workspace), `settings` (the settings the plugin declares and reads)."""
