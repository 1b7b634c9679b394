// Plays the pages of the stand-in engine's web views for the e2e scenarios on Windows: for every
// document the stand-in starts in a view, a script context with the stand-in DOM runs exactly the
// scripts the backend added for documents (in the order the stand-in reports running them), then
// what the harness puts in each of its pages (the early probe and the page runner), which loads
// the scenario files as on Linux.
//
// Over the stand-in's loopback protocol (tests/win32/standin/README.md): a page's
// chrome.webview.postMessage becomes a `message` command with the page's address as its source;
// the backend's PostWebMessageAsString reaches the page as a "message" event, its ExecuteScript is
// run in the page, and a page that moves to another address asks the stand-in to navigate.
//
//   node page_engine.mjs <stand-in port> <configuration JSON>
// The configuration: { "probe": script run first in every page }.

import net from "node:net";
import vm from "node:vm";
import { createInterface } from "node:readline";

import { pageContext } from "../page/dom_standin.mjs";

const [port, configText] = process.argv.slice(2);
const config = JSON.parse(configText);
const socket = net.connect(Number(port), "127.0.0.1");
socket.setEncoding("utf8");

function send(command, view, ...words) {
  socket.write([command, String(view), ...words.map((w) => JSON.stringify(w))].join(" ") + "\n");
}

function note(...what) {
  process.stderr.write(`page engine: ${what.join(" ")}\n`);
}

// Per view: the scripts the backend added (by the id the stand-in gave each) and the document.
const views = new Map();
function viewOf(number) {
  if (!views.has(number)) views.set(number, { added: [], ids: [], scripts: new Map(), page: null });
  return views.get(number);
}

// The harness's pages: "/__e2e__/remote.html" says it is the remote origin's; an agent's page is
// "/desktop"; every other page of the front end is the local page.
function originOf(address) {
  const url = new URL(address);
  if (url.pathname === "/__e2e__/remote.html") return "remote";
  return url.pathname === "/desktop" ? "agent" : "local";
}

// Timers of a replaced document never fire: its scripts are gone with it.
function timersFor(page) {
  const guard = (callback) => (...args) => {
    if (page.live) callback(...args);
  };
  return {
    setTimeout: (callback, ms, ...args) => setTimeout(guard(callback), ms, ...args),
    setInterval: (callback, ms, ...args) => setInterval(guard(callback), ms, ...args),
    clearTimeout,
    clearInterval,
  };
}

function run(page, code, name) {
  try {
    vm.runInContext(code, page.context, { filename: name });
  } catch (error) {
    note(`view ${page.view}: ${name}: ${error && error.stack || error}`);
  }
}

function newDocument(number, address) {
  const view = viewOf(number);
  if (view.page) view.page.live = false;
  const page = { view: number, live: true, address };
  page.context = pageContext({
    address,
    post: (text) => {
      if (page.live) send("message", number, page.context.location.href, String(text));
    },
    navigate: (to) => {
      if (page.live) send("navigate", number, to);
    },
    fetch: (to, options) => fetch(to, options),
    timers: timersFor(page),
  });
  view.page = page;
}

// The page's own content once its document has loaded: what the harness serves in each of its
// pages, then the load events.
async function loaded(page) {
  const origin = originOf(page.address);
  run(page, config.probe, "early probe");
  page.context.__E2E_ORIGIN__ = origin;
  try {
    const runner = await (await fetch(new URL("/__e2e__/runner.js", page.address))).text();
    if (!page.live) return;
    run(page, runner, "runner.js");
  } catch (error) {
    note(`view ${page.view}: cannot load the runner for ${page.address}: ${error}`);
    return;
  }
  page.context.document.readyState = "complete";
  page.context.document.dispatchEvent(new page.context.Event("DOMContentLoaded"));
  page.context.dispatchEvent(new page.context.Event("load"));
}

function onLine(line) {
  const first = line.indexOf(" ");
  const second = line.indexOf(" ", first + 1);
  const third = line.indexOf(" ", second + 1);
  const kind = line.slice(0, first);
  const number = Number(line.slice(first + 1, second));
  const name = line.slice(second + 1, third);
  const args = JSON.parse(line.slice(third + 1));
  const view = viewOf(number);
  if (kind === "call" && name === "AddScriptToExecuteOnDocumentCreated") {
    view.added.push(args[0]);
  } else if (kind === "event" && name === "ScriptAdded") {
    // Completions come in the order the scripts were added.
    view.scripts.set(args[0], view.added[view.ids.length]);
    view.ids.push(args[0]);
  } else if (kind === "event" && name === "SourceChanged") {
    newDocument(number, args[0]);
  } else if (kind === "event" && name === "ScriptRun" && view.page) {
    run(view.page, view.scripts.get(args[0]) ?? "", `added script ${args[0]}`);
  } else if (kind === "event" && name === "NavigationCompleted" && args[2] && view.page) {
    loaded(view.page);
  } else if (kind === "call" && name === "PostWebMessageAsString" && view.page) {
    const page = view.page;
    page.context.chrome.webview.dispatchEvent({ type: "message", data: args[0] });
  } else if (kind === "call" && name === "ExecuteScript" && view.page) {
    run(view.page, args[0], "ExecuteScript");
  } else if (kind === "error") {
    note(line);
  }
}

createInterface({ input: socket, crlfDelay: Infinity }).on("line", (line) => {
  try {
    onLine(line);
  } catch (error) {
    note(`${error && error.stack || error} on ${line.slice(0, 200)}`);
  }
});
socket.on("close", () => process.exit(0));
socket.on("error", (error) => {
  note(String(error));
  process.exit(1);
});
