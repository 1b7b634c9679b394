// The page client and its WebView2 transport, run as the engine would run them, against the real
// intake behind them: each page is a script context with a small stand-in of the DOM and of
// `chrome.webview`, and its web messages go to the page driver (the real host and command table),
// whose replies come back as "message" events.
//
//   KESTRAWIND_PAGE_DRIVER=build/dev/tests/page/kestrawind-page-driver node --test page_client.test.mjs

import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import vm from "node:vm";

import { pageContext } from "./dom_standin.mjs";

const DRIVER = process.env.KESTRAWIND_PAGE_DRIVER;
const PIECE = 262144;
const REMOTE = "https://elsewhere.example/";
// A message that is never answered leaves its call waiting: each test fails after this instead.
const LIMIT = { timeout: 30000 };

let home;
let env;
const pages = [];

before(() => {
  assert.ok(DRIVER, "KESTRAWIND_PAGE_DRIVER names the page driver");
  home = fs.mkdtempSync(path.join(os.tmpdir(), "kestrawind-page-"));
  env = { ...process.env, HOME: home };
  for (const name of ["CONFIG", "DATA", "CACHE", "STATE"]) {
    env[`XDG_${name}_HOME`] = path.join(home, name.toLowerCase());
  }
  env.XDG_RUNTIME_DIR = path.join(home, "runtime");
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
});

after(async () => {
  await Promise.all(pages.map((page) => page.close()));
  fs.rmSync(home, { recursive: true, force: true });
});

// The scripts the backend injects into every document, in the engine's order: the host's page
// scripts, then the transport.
function load(context, start) {
  for (const script of start.scripts) vm.runInContext(script, context);
  vm.runInContext(start.transport, context);
}

// Starts a page driver: resolves with its first line (key, main page address, scripts) and a
// handler for the lines after it.
function startDriver(onLine) {
  const child = spawn(DRIVER, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout, crlfDelay: Infinity });
  const ended = new Promise((resolve) => child.on("exit", resolve));
  return new Promise((resolve, reject) => {
    let start = null;
    child.on("error", reject);
    lines.on("line", (line) => {
      if (start === null) {
        start = JSON.parse(line);
        resolve({ child, start, ended });
      } else {
        onLine(JSON.parse(line));
      }
    });
    child.on("exit", (code) => {
      if (start === null) reject(new Error(`the page driver ended with ${code} before starting`));
    });
  });
}

// A top-level page at `address` (the main window's page when none), with a driver of its own as
// its engine and native side: each web view's replies go back to that view alone.
async function openPage(address) {
  let context;
  const { child, start, ended } = await startDriver((message) => {
    if ("data" in message) {
      context.chrome.webview.dispatchEvent({ type: "message", data: message.data });
    } else if ("eval" in message) {
      vm.runInContext(message.eval, context);
    }
  });
  const source = address ?? start.address;
  context = pageContext({
    post: (data) => child.stdin.write(JSON.stringify({ source, data }) + "\n"),
  });
  load(context, start);
  const page = {
    start,
    context,
    run: (code) => vm.runInContext(code, context),
    close: () => {
      child.stdin.end();
      return ended;
    },
  };
  pages.push(page);
  return page;
}

// How many of the messages `page` posted since `from` are of `kind` (after the ID and the key).
function postedOfKind(page, kind, from = 0) {
  const after = (m) => m.slice(m.indexOf(":") + 1);
  return page.context.chrome.webview.sent
    .slice(from)
    .filter((m) => /^\d+:/.test(m) && after(m).startsWith(page.start.key + kind)).length;
}

// What a call came to: { ok: value } or { error: text }.
function outcome(promise) {
  return Promise.resolve(promise).then(
    (value) => ({ ok: value }),
    (error) => ({ error }),
  );
}

// Text whose characters span one, two, three and four UTF-8 bytes (two UTF-16 units for the
// last), `length` UTF-16 units long, after `lead`.
function mixedText(lead, length) {
  const unit = "aé€😀\n\"\\";
  let text = lead;
  while (text.length < length) text += unit;
  text = text.slice(0, length - 1);
  // Never a lone half of a pair at the end.
  const last = text.charCodeAt(text.length - 1);
  if (last >= 0xd800 && last <= 0xdbff) text = text.slice(0, -1) + "y";
  return text + "z";
}

let main;
before(async () => {
  main = await openPage();
});

test("get_current_suite answers as on Linux with no suite set", LIMIT, async () => {
  assert.match(main.start.address, /^http:\/\/localhost:3000\//);
  assert.deepEqual(await outcome(main.run(`__KESTRAWIND__.core.invoke("get_current_suite")`)), {
    ok: "halvane",
  });
});

test("an unknown command is rejected by name", LIMIT, async () => {
  assert.deepEqual(await outcome(main.run(`__KESTRAWIND__.core.invoke("nope")`)), {
    error: "Command nope not found",
  });
});

test("texts longer than one piece cross both ways whole", LIMIT, async () => {
  // The JSON part is cut every PIECE units: with leads of both parities, a surrogate pair lies
  // across a cut in one of them, and the answer's UTF-8 pieces meet four-byte characters.
  for (const lead of ["", "x"]) {
    const content = mixedText(lead, PIECE * 2 + 1000);
    main.context.content = content;
    const from = main.context.chrome.webview.sent.length;
    const saved = await outcome(main.run(
      `__KESTRAWIND__.core.invoke("save_workspace_output",
         { suite: "halvane", filename: "long.txt", content: content })`));
    assert.ok("ok" in saved, `save: ${saved.error}`);
    assert.equal(fs.readFileSync(saved.ok, "utf8"), content);
    assert.ok(postedOfKind(main, "p", from) >= 3, "the text went in pieces");
    main.context.filepath = saved.ok;
    const read = await outcome(main.run(
      `__KESTRAWIND__.core.invoke("read_document_content", { filepath: filepath })`));
    assert.ok(read.ok === content, "the file read back through the page equals what was saved");

    const set = await outcome(main.run(
      `__KESTRAWIND__.core.invoke("secure_vault_set", { key: "long", value: content })`));
    assert.ok("ok" in set, `vault set: ${set.error}`);
    const got = await outcome(main.run(
      `__KESTRAWIND__.core.invoke("secure_vault_get", { key: "long" })`));
    assert.ok(got.ok === content, "the vault value read back equals what was set");
  }
});

test("an answer of several pieces equals the file it reads", LIMIT, async () => {
  const file = path.join(home, "large.txt");
  const content = mixedText("", 3 * 1024 * 1024 / 2);
  fs.writeFileSync(file, content);
  assert.ok(Buffer.byteLength(content) > 1024 * 1024);
  main.context.filepath = file;
  const from = main.context.chrome.webview.sent.length;
  const read = await outcome(main.run(
    `__KESTRAWIND__.core.invoke("read_document_content", { filepath: filepath })`));
  assert.ok(read.ok === content, "the answer equals the file");
  assert.ok(postedOfKind(main, "u", from) >= 5, "the answer came in pieces");
});

test("a byte argument arrives as the same bytes", LIMIT, async () => {
  for (const length of [0, 1, 256, PIECE + 7]) {
    const saved = await outcome(main.run(`(function () {
      var bytes = new Uint8Array(${length});
      for (var i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + 3) & 255;
      return __KESTRAWIND__.core.invoke("save_vault_document", {
        filename: "bytes-${length}.bin", bytes: bytes, source: "page", category: "test",
        auditHash: "none" });
    })()`));
    assert.ok("ok" in saved, `save ${length}: ${saved.error}`);
    const expected = Buffer.alloc(length);
    for (let i = 0; i < length; i++) expected[i] = (i * 7 + 3) & 255;
    assert.ok(fs.readFileSync(saved.ok.filepath).equals(expected), `${length} bytes`);
    assert.equal(saved.ok.size_bytes, length);
  }
});

test("an event emitted by the page reaches its listener through the host's script", LIMIT, async () => {
  const heard = await outcome(main.run(`new Promise(function (resolve, reject) {
    __KESTRAWIND__.event.listen("page-test", resolve).then(function () {
      return __KESTRAWIND__.event.emit("page-test", { n: 1, text: "é😀" });
    }).then(null, reject);
  })`));
  assert.equal(heard.ok.event, "page-test");
  assert.deepEqual({ ...heard.ok.payload }, { n: 1, text: "é😀" });
});

test("a page elsewhere is refused whatever its messages say", LIMIT, async () => {
  const remote = await openPage(REMOTE);
  assert.deepEqual(await outcome(remote.run(`__KESTRAWIND__.core.invoke("get_current_suite")`)), {
    error: "Command get_current_suite not allowed by ACL",
  });

  // A page can read the key here (the transport shares its world) and write its own messages:
  // one that names the local address everywhere it can is judged by its sender all the same.
  const local = remote.start.address;
  const header = JSON.stringify({ cmd: "get_current_suite", bytes: [], url: local, source: local });
  const message = `77:${remote.start.key}c${header}\n${JSON.stringify({ source: local })}`;
  const reply = await outcome(remote.run(`new Promise(function (resolve) {
    chrome.webview.addEventListener("message", function (event) {
      if (event.data.indexOf("77:") === 0) resolve(event.data);
    });
    chrome.webview.postMessage(${JSON.stringify(message)});
  })`));
  assert.deepEqual(reply, { ok: "77:0Command get_current_suite not allowed by ACL" });
});

test("a frame gets nothing set up", LIMIT, async () => {
  const context = pageContext({ inFrame: true });
  load(context, main.start);
  assert.equal(vm.runInContext(`typeof window.__KESTRAWIND__`, context), "undefined");
  assert.deepEqual(Object.keys(context.document.listeners), []);
  assert.deepEqual(Object.keys(context.chrome.webview.listeners), []);
  // A request dispatched in the frame goes nowhere.
  vm.runInContext(
    `document.dispatchEvent(new CustomEvent("kestrawind-request", { detail: "1:cget" }))`, context);
  assert.equal(context.chrome.webview.sent.length, 0);
});
