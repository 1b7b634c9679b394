// A frame of another origin inside a local page: no client API, and its raw calls (without the
// key, which lives only in the top page's closure) are never answered.
e2e.scenario({
  name: "cross_origin_frame",
  // Linux only: frames are the real engine's: the page engine of the Windows table has none.
  systems: ["linux"],
  run: async function (t) {
    var report = await new Promise(function (resolve, reject) {
      window.addEventListener("message", function (event) {
        if (event.data && event.data.e2eFrame) resolve(event.data.e2eFrame);
      });
      var frame = document.createElement("iframe");
      frame.src = "http://127.0.0.1:3001/__e2e__/frame.html";
      document.body.appendChild(frame);
      setTimeout(function () { reject(new Error("the frame did not report")); }, 8000);
    });
    t.equal(report.api, "undefined", "client API in the frame");
    if (report.handler) t.equal(report.answer, "undefined", "the frame's raw call");
  }
});
