// The DOM as far as the page client, its WebView2 transport and the e2e page runner use it: a
// document with listeners, CustomEvent, window.top, `chrome.webview`, the page's address and
// history, timers, `<script src>` elements and fetch. Built inside the page's own realm, so that
// its objects are the page's. Shared by the page client's tests and the e2e page engine, which
// plays the stand-in engine's web views.

import vm from "node:vm";

const DOM = `(function (global, inFrame, host) {
  "use strict";
  function Target() { this.listeners = Object.create(null); }
  Target.prototype.addEventListener = function (type, listener) {
    (this.listeners[type] = this.listeners[type] || []).push(listener);
  };
  Target.prototype.removeEventListener = function (type, listener) {
    var list = this.listeners[type] || [];
    var at = list.indexOf(listener);
    if (at >= 0) list.splice(at, 1);
  };
  Target.prototype.dispatchEvent = function (event) {
    event.target = this;
    var listeners = (this.listeners[event.type] || []).slice();
    for (var i = 0; i < listeners.length; i++) listeners[i].call(this, event);
    return true;
  };
  global.CustomEvent = function CustomEvent(type, init) {
    this.type = type;
    this.detail = init && init.detail !== undefined ? init.detail : null;
  };
  global.Event = function Event(type) { this.type = type; };
  global.document = new Target();
  global.document.readyState = "loading";
  function Element(tag) { Target.call(this); this.tagName = tag.toUpperCase(); this.children = []; }
  Element.prototype = Object.create(Target.prototype);
  Element.prototype.appendChild = function (child) {
    this.children.push(child);
    // A script element with an address is fetched and run, then its onload (or onerror) is called.
    if (child.tagName === "SCRIPT" && child.src) host.loadScript(child);
    return child;
  };
  global.document.createElement = function (tag) { return new Element(tag); };
  global.document.head = new Element("head");
  global.document.body = new Element("body");
  global.window = global;
  global.self = global;
  global.top = inFrame ? { frames: [global] } : global;
  global.listeners = Object.create(null);
  global.addEventListener = Target.prototype.addEventListener;
  global.removeEventListener = Target.prototype.removeEventListener;
  global.dispatchEvent = Target.prototype.dispatchEvent;
  var webview = new Target();
  webview.sent = [];
  webview.postMessage = function (message) {
    webview.sent.push(message);
    global.__post(message);
  };
  global.chrome = { webview: webview };
  // The page's address: a move within the document (history, fragment) changes it in place, any
  // other assignment asks the engine to navigate.
  var address = host.address;
  function part(name) { return function () { return new URL(address)[name]; }; }
  var location = {};
  Object.defineProperty(location, "origin", { get: part("origin"), enumerable: true });
  // Setting one part of the address (as the backend moves a window to another suite)
  // navigates there.
  ["protocol", "host", "hostname", "port", "pathname", "search"].forEach(function (name) {
    Object.defineProperty(location, name, {
      get: part(name),
      set: function (to) { var url = new URL(address); url[name] = String(to); host.navigate(url.href); },
      enumerable: true
    });
  });
  Object.defineProperty(location, "href", {
    get: function () { return address; },
    set: function (to) { host.navigate(new URL(String(to), address).href); },
    enumerable: true
  });
  Object.defineProperty(location, "hash", {
    get: part("hash"),
    set: function (hash) { var url = new URL(address); url.hash = hash; address = url.href; },
    enumerable: true
  });
  location.toString = function () { return address; };
  location.assign = function (to) { location.href = to; };
  location.reload = function () { host.navigate(address); };
  Object.defineProperty(global, "location", {
    get: function () { return location; },
    set: function (to) { location.href = to; }
  });
  global.history = {
    replaceState: function (state, title, to) {
      if (to !== undefined && to !== null) address = new URL(String(to), address).href;
    },
    pushState: function (state, title, to) { global.history.replaceState(state, title, to); }
  };
})(globalThis, INFRAME, globalThis.__host);`;

// A page context with the stand-in DOM. `post` gets what the page posts with
// chrome.webview.postMessage; `address` is the page's address; `navigate(url)` is asked when the
// page moves to another document; `fetch` serves the page's requests (relative to its address)
// and its `<script src>` elements.
export function pageContext({
  inFrame = false,
  post = () => {},
  address = "about:blank",
  navigate = () => {},
  fetch = null,
  timers = { setTimeout, clearTimeout, setInterval, clearInterval },
} = {}) {
  let context;
  const resolve = (to) => new URL(String(to), context.location.href).href;
  const host = {
    address,
    navigate,
    loadScript(element) {
      fetch(resolve(element.src))
        .then((response) => {
          if (!response.ok) throw new Error(`${response.status} for ${element.src}`);
          return response.text();
        })
        .then((text) => {
          vm.runInContext(text, context, { filename: resolve(element.src) });
          if (element.onload) element.onload();
        })
        .catch((error) => {
          if (element.onerror) element.onerror(error);
          else throw error;
        });
    },
  };
  context = vm.createContext({
    TextDecoder,
    TextEncoder,
    URL,
    console,
    performance,
    ...timers,
    __post: post,
    __host: host,
  });
  if (fetch) context.fetch = (to, options) => fetch(resolve(to), options);
  // The host's encoder answers the host's typed arrays, which no page's `instanceof Uint8Array`
  // recognises: a page's own encoder answers its own.
  vm.runInContext(
    "TextEncoder = (function (Host) { return class TextEncoder { " +
      "encode(text) { return new Uint8Array(new Host().encode(text)); } }; })(TextEncoder);",
    context);
  vm.runInContext(DOM.replace("INFRAME", String(inFrame)), context);
  delete context.__host;
  return context;
}
