// What the round-trip benchmarks share (no scenario of its own): get_current_suite through the
// whole bridge beside the bare echo that the raw message handler answers at once, the timing of a
// run of calls, and percentiles of the times.
window.roundTrips = {
  // The two calls compared, each giving the call's promise. The echo handler is there with
  // KESTRAWIND_BRIDGE_ECHO=1.
  calls: function (t) {
    var echo = window.webkit.messageHandlers.kestrawind_echo;
    t.ok(echo, "the echo handler (KESTRAWIND_BRIDGE_ECHO=1)");
    var invoke = window.__KESTRAWIND__.core.invoke;
    var message = { cmd: "get_current_suite", key: "0123456789abcdef0123456789abcdef", json: "{}" };
    return {
      bare: function () { return echo.postMessage(message); },
      command: function () { return invoke("get_current_suite"); }
    };
  },

  // Makes `count` calls one after another; the time of each (ms) goes to `into`.
  time: async function (call, count, into) {
    for (var i = 0; i < count; i++) {
      var start = performance.now();
      await call();
      into.push(performance.now() - start);
    }
  },

  percentile: function (values, p) {
    var sorted = values.slice().sort(function (a, b) { return a - b; });
    return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  }
};
