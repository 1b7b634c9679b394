// Terminal commands run from the page through the system's interpreter.
e2e.scenario({
  name: "terminal_command",
  // Linux only: its commands are sh syntax; the Windows build runs cmd /C.
  systems: ["linux"],
  run: async function (t) {
    var dir = t.params.terminal_command.dir;
    function run(command, cwd) {
      return t.invoke("execute_terminal_command", { command: command, cwd: cwd });
    }

    var command = " printf 'out\\n'; printf 'err\\n' >&2; exit 3 ";
    var result = await t.resolves(run(command, ""), "a command ending with 3");
    t.equal(Object.keys(result), ["command", "stdout", "stderr", "exit_code", "duration_ms"], "the keys");
    t.equal([result.command, result.stdout, result.stderr, result.exit_code],
            [command, "out\n", "err\n", 3], "exit code 3 as a success, each stream apart");
    t.ok(Number.isInteger(result.duration_ms) && result.duration_ms >= 0,
         "a whole number of milliseconds: " + result.duration_ms);

    var there = await t.resolves(run("pwd", dir));
    t.equal([there.stdout, there.exit_code], [dir + "\n", 0], "the given working directory");
    var here = await t.resolves(run("pwd", ""));
    t.equal(here.stdout, (await t.resolves(t.invoke("select_project_dir"))) + "\n",
            "an empty cwd is the workstation's working directory");

    var input = await t.resolves(run("cat; echo done", dir));
    t.equal(input.stdout, "done\n", "standard input ends at once");
    // `ls` runs as a child of the shell and lists the shell's own descriptors: none of the
    // application's (its libraries' files, sockets, pipes) reach a command.
    var fds = await t.resolves(run("ls /proc/$$/fd; :", dir));
    t.equal(fds.stdout, "0\n1\n2\n", "the three standard streams and nothing else");
    var invalid = await t.resolves(run("printf 'a\\377b'; printf '\\300' >&2", dir));
    t.equal([invalid.stdout, invalid.stderr], ["a\uFFFDb", "\uFFFD"], "invalid UTF-8 replaced");

    await t.rejects(run("true", dir + "/missing"),
                    "Command execution error: No such file or directory (os error 2)");
    await t.rejects(t.invoke("execute_terminal_command", {}),
                    "invalid args `command` for command `execute_terminal_command`: " +
                    "command execute_terminal_command missing required key command");
  }
});
