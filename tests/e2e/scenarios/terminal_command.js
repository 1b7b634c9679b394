// Terminal commands run from the page through the system's interpreter: `sh -c` on Linux,
// `cmd /C` on Windows. Each system gets its own command lines; the answers differ only where the
// interpreter makes them (cmd's `echo` ends lines with \r\n and prints folders with backslashes).
e2e.scenario({
  name: "terminal_command",
  run: async function (t) {
    var p = t.params.terminal_command;
    var dir = p.dir;
    function run(command, cwd) {
      return t.invoke("execute_terminal_command", { command: command, cwd: cwd });
    }
    var sys = {
      linux: {
        eol: "\n",
        both: " printf 'out\\n'; printf 'err\\n' >&2; exit 3 ",
        out: "out\n",
        err: "err\n",
        pwd: "pwd",
        stdin: "cat; echo done",
        invalid: "printf 'a\\377b'; printf '\\300' >&2",
        nothing: "true",
        missingDir: "No such file or directory (os error 2)"
      },
      windows: {
        eol: "\r\n",
        both: " echo out& echo err 1>&2& exit /b 3 ",
        out: "out\r\n",
        // cmd's echo keeps the space before the redirection.
        err: "err \r\n",
        pwd: "cd",
        stdin: "set /p line=& echo done",
        invalid: "type invalid-out.bin& type invalid-err.bin 1>&2",
        nothing: "exit /b 0",
        missingDir: "Directory name invalid. (os error 267)"
      }
    }[t.system];

    var command = sys.both;
    var result = await t.resolves(run(command, ""), "a command ending with 3");
    t.equal(Object.keys(result), ["command", "stdout", "stderr", "exit_code", "duration_ms"], "the keys");
    t.equal([result.command, result.stdout, result.stderr, result.exit_code],
            [command, sys.out, sys.err, 3], "exit code 3 as a success, each stream apart");
    t.ok(Number.isInteger(result.duration_ms) && result.duration_ms >= 0,
         "a whole number of milliseconds: " + result.duration_ms);

    var there = await t.resolves(run(sys.pwd, dir));
    t.equal([there.stdout, there.exit_code], [p.shown + sys.eol, 0], "the given working directory");
    var here = await t.resolves(run(sys.pwd, ""));
    t.equal(here.stdout, (await t.resolves(t.invoke("select_project_dir"))) + sys.eol,
            "an empty cwd is the workstation's working directory");

    var input = await t.resolves(run(sys.stdin, dir));
    t.equal(input.stdout, "done" + sys.eol, "standard input ends at once");
    if (t.system === "linux") {
      // `ls` runs as a child of the shell and lists the shell's own descriptors: none of the
      // application's (its libraries' files, sockets, pipes) reach a command. Windows has no
      // such listing of a process's handles to read from a command line.
      var fds = await t.resolves(run("ls /proc/$$/fd; :", dir));
      t.equal(fds.stdout, "0\n1\n2\n", "the three standard streams and nothing else");
    }
    var invalid = await t.resolves(run(sys.invalid, dir));
    t.equal([invalid.stdout, invalid.stderr], ["a\uFFFDb", "\uFFFD"], "invalid UTF-8 replaced");

    await t.rejects(run(sys.nothing, dir + "/missing"), "Command execution error: " + sys.missingDir);
    await t.rejects(t.invoke("execute_terminal_command", {}),
                    "invalid args `command` for command `execute_terminal_command`: " +
                    "command execute_terminal_command missing required key command");
  }
});
