// Round trips while the page scrolls: the example front end is taller than the window, and the
// page scrolls it one step every animation frame while get_current_suite and the bare echo are
// called in alternating blocks. Every frame is a repaint, so whatever the main loop does per frame
// shows here as slow round trips and as main-loop stalls (marks bracket the run in the
// application's standard error).
e2e.scenario({
  name: "bench_scroll_roundtrip",
  timeout: 120000,
  run: async function (t) {
    var calls = roundTrips.calls(t), bare = calls.bare, command = calls.command;
    var time = roundTrips.time, percentile = roundTrips.percentile;
    var root = document.scrollingElement;
    t.ok(root.scrollHeight > window.innerHeight,
         "the page (" + root.scrollHeight + " px) is taller than the window (" +
         window.innerHeight + " px)");

    var scrolling = true, frames = 0, step = 24;
    function scroll() {
      if (!scrolling) return;
      frames++;
      var bottom = root.scrollHeight - window.innerHeight;
      if (root.scrollTop + step > bottom || root.scrollTop + step < 0) step = -step;
      root.scrollTop += step;
      requestAnimationFrame(scroll);
    }

    var warm = [];
    await time(bare, 100, warm);
    await time(command, 100, warm);
    var from = await t.native("mark");
    var started = performance.now();
    requestAnimationFrame(scroll);
    var echoes = [], commands = [];
    for (var block = 0; block < 20; block++) {
      await time(bare, 50, echoes);
      await time(command, 50, commands);
    }
    var elapsed = performance.now() - started;
    scrolling = false;
    var to = await t.native("mark");

    t.ok(frames > 1, "the page scrolled (" + frames + " frames)");
    t.record("page_px", root.scrollHeight);
    t.record("window_px", window.innerHeight);
    t.record("frames", frames);
    t.record("elapsed_ms", elapsed);
    t.record("count", commands.length);
    t.record("command_p50_ms", percentile(commands, 0.5));
    t.record("command_p99_ms", percentile(commands, 0.99));
    t.record("command_max_ms", percentile(commands, 1));
    t.record("echo_p50_ms", percentile(echoes, 0.5));
    t.record("echo_p99_ms", percentile(echoes, 0.99));
    t.record("echo_max_ms", percentile(echoes, 1));
    t.record("stderr_from", from);
    t.record("stderr_to", to);
  }
});
