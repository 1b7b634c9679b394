/*
 * Holds the page-side scripts as compiled-in text and prepares them for a web view. The global
 * client is wrapped once by `with_wire` so that it shares the native side's message kinds. The two
 * shell scripts are returned as they are and only call `window.__KESTRAWIND__.core.invoke`, so
 * they must run after the global client. `with_invoke_key` puts the process's key into a transport
 * script. In the page, each call becomes base64 byte parts plus a JSON text, posted as numbered
 * document events, and each reply is matched back to its waiting promise by that number.
 */
#include "framework/client_scripts.hpp"

#include "framework/transfer.hpp"

namespace kestrawind::framework {

namespace {

// Runs in the page's own world, which it shares with the page's scripts: nothing here is secret.
// The primitives are taken before the page's scripts run only so that a page that replaces
// built-ins later still gets working calls. It sets itself up in the top-level document only: an
// engine may run it in frames too, and the native side hears the top-level document alone.
constexpr std::string_view kGlobalClientApi = R"JS(
  if (window.__KESTRAWIND__ || window !== window.top) return;
  var doc = document;
  var dispatch = doc.dispatchEvent.bind(doc), Custom = CustomEvent;
  var stringify = JSON.stringify, parse = JSON.parse;
  var U8 = Uint8Array, AB = ArrayBuffer, isView = ArrayBuffer.isView;
  var keysOf = Object.keys, define = Object.defineProperty, create = Object.create;
  var describe = Object.getOwnPropertyDescriptor, ObjectPrototype = Object.prototype;
  var isArray = Array.isArray, Prom = Promise;
  var callOf = Function.prototype.bind.bind(Function.prototype.call);
  var lengthOf = callOf(describe(Object.getPrototypeOf(U8.prototype), "length").get);
  var copyInto = callOf(U8.prototype.set);
  var latin1 = TextDecoder.prototype.decode.bind(new TextDecoder("latin1"));
  var PIECE = WIRE.pieceLength;
  var AHEAD = 4;

  function text(error) {
    return String(error && error.message ? error.message : error);
  }

  // Each message goes to the backend's transport as an event on this document, "ID:MESSAGE", and
  // its reply comes back the same way. A dropped message is never answered: its call waits.
  var waiting = create(null);
  var nextMessage = 1;
  function post(message) {
    return new Prom(function (resolve) {
      var id = nextMessage++;
      waiting[id] = resolve;
      dispatch(new Custom(WIRE.request, { detail: id + ":" + message }));
    });
  }
  doc.addEventListener(WIRE.reply, function (event) {
    var reply = event.detail;
    if (typeof reply !== "string") return;
    var cut = reply.indexOf(":"), id = reply.slice(0, cut), resolve = waiting[id];
    if (!resolve) return;
    delete waiting[id];
    resolve(reply.slice(cut + 1));
  });

  // The messages carry text only: bytes travel as base64. Written out here with nothing but
  // typed arrays, so that no built-in the page can replace touches the bytes on their way.
  var ALPHABET = new U8(64);
  for (var a = 0; a < 64; a++) {
    ALPHABET[a] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/".charCodeAt(a);
  }
  var PAD = 61;  // "="
  function base64(bytes, length) {
    var out = new U8(((length + 2) / 3 | 0) * 4), o = 0, i = 0, n;
    for (; i + 2 < length; i += 3, o += 4) {
      n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
      out[o] = ALPHABET[n >> 18];
      out[o + 1] = ALPHABET[n >> 12 & 63];
      out[o + 2] = ALPHABET[n >> 6 & 63];
      out[o + 3] = ALPHABET[n & 63];
    }
    if (i < length) {
      var two = i + 1 < length;
      n = bytes[i] << 16 | (two ? bytes[i + 1] << 8 : 0);
      out[o] = ALPHABET[n >> 18];
      out[o + 1] = ALPHABET[n >> 12 & 63];
      out[o + 2] = two ? ALPHABET[n >> 6 & 63] : PAD;
      out[o + 3] = PAD;
    }
    return latin1(out);
  }
  // Adds to a list of ours as its own element, whatever setters the page has put on the way.
  function append(list, value) {
    var property = create(null);
    property.value = value;
    property.writable = property.enumerable = property.configurable = true;
    define(list, list.length, property);
  }
  // The bytes of a raw payload, or null.
  function rawBytes(value) {
    if (value instanceof AB) return new U8(value);
    if (isView(value)) return new U8(value.buffer, value.byteOffset, value.byteLength);
    return null;
  }
  // The bytes of an argument that travels beside the JSON text, or null for one inside it.
  function byteArgument(value) {
    return value instanceof U8 ? value : null;
  }

  // An array whose every element is an integer from 0 to 255 travels beside the JSON text as
  // well: ten million numbers cost far more as JSON text on both sides than as bytes. Its
  // elements are read as JSON.stringify reads them (toJSON, length, then each element once), so
  // the command gets exactly the values the JSON text would have held; any other array, one that
  // runs out of bytes at any element included, goes in the JSON text as before, and is judged
  // there. Longer arrays than this could not cross as JSON text either.
  var MOST_LISTED = 1 << 28;
  function byteList(value) {
    if (typeof value !== "object" || value === null || !isArray(value)) return null;
    if (value.toJSON !== undefined) return null;
    var length = value.length;
    if (typeof length !== "number" || (length >>> 0) !== length || length > MOST_LISTED) return null;
    var room = length < 0x10000 ? length : 0x10000, bytes = new U8(room), item;
    for (var i = 0; i < length; i++) {
      item = value[i];
      if (typeof item !== "number" || (item & 255) !== item) return null;
      if (i === room) {
        room = length < 2 * i ? length : 2 * i;
        var grown = new U8(room);
        copyInto(grown, bytes);
        bytes = grown;
      }
      bytes[i] = item;
    }
    return bytes;
  }
  // The arguments of the system's own commands are read one by one by key: there an array can
  // leave the JSON text and an empty one stand in its place, so that the key is still present
  // and still an array. A plugin takes the JSON text whole, so its arrays stay in it.
  var STAND_IN = Object.freeze(Object.setPrototypeOf([], null));
  function isPluginCommand(cmd) {
    var prefix = "plugin:";
    if (cmd.length < prefix.length) return false;
    for (var i = 0; i < prefix.length; i++) {
      if (cmd[i] !== prefix[i]) return false;
    }
    return true;
  }
  // Whether the JSON text of the arguments could come from a toJSON of the page, which would see
  // the stand-ins instead of the arrays.
  function serialisedByPage(keys) {
    if (describe(ObjectPrototype, "toJSON") !== undefined) return true;
    for (var i = 0; i < keys.length; i++) {
      if (keys[i] === "toJSON" || keys[i] === "__proto__") return true;
    }
    return false;
  }

  // A call as the native side reads it: byte arguments, then the JSON text of the others (or
  // the raw payload) last.
  function encode(cmd, args) {
    var raw = rawBytes(args);
    if (raw) return { cmd: cmd, raw: true, names: [], parts: [base64(raw, lengthOf(raw))] };
    var names = [], parts = [], plain = args;
    if (args !== null && typeof args === "object" && !isArray(args)) {
      plain = {};
      var keys = keysOf(args), listed = [], lists = [];
      var listing = !isPluginCommand(cmd) && !serialisedByPage(keys);
      for (var i = 0; i < keys.length; i++) {
        var key = keys[i], value = args[key], bytes = byteArgument(value), list = null;
        if (bytes) {
          append(names, key);
          append(parts, base64(bytes, lengthOf(bytes)));
        } else if (listing && describe(ObjectPrototype, key) === undefined &&
                   (list = byteList(value))) {
          append(listed, [key, value]);
          append(lists, base64(list, lengthOf(list)));
          plain[key] = STAND_IN;
        } else {
          plain[key] = value;
        }
      }
      // Reading the arguments ran page code, which may have given every object a toJSON since.
      var keep = !serialisedByPage(keys);
      for (var l = 0; l < listed.length; l++) {
        if (keep) {
          append(names, listed[l][0]);
          append(parts, lists[l]);
        } else {
          plain[listed[l][0]] = listed[l][1];
        }
      }
    }
    var json = stringify(plain);
    append(parts, json === undefined ? "null" : json);
    return { cmd: cmd, raw: false, names: names, parts: parts };
  }
  // Written out by hand: a toJSON that the page gives every array or object must not reach it.
  function jsonList(items, each) {
    var text = "[";
    for (var i = 0; i < items.length; i++) text += (i ? "," : "") + each(items[i]);
    return text + "]";
  }
  function number(value) { return "" + value; }
  function header(call, sizes) {
    var text = '{"cmd":' + stringify(call.cmd);
    text += call.raw ? ',"raw":true' : ',"bytes":' + jsonList(call.names, stringify);
    if (sizes) text += ',"sizes":' + jsonList(sizes, number);
    return text + "}";
  }

  // A call up to one piece long goes whole. A longer one is announced first, and is judged
  // then; its parts follow in pieces of PIECE characters, each in its own turn of the native
  // main loop. Base64 pieces are a multiple of 4 long and decode alone.
  function pieces(part) {
    var out = [];
    for (var i = 0; i < part.length;) {
      var end = Math.min(i + PIECE, part.length);
      var last = part.charCodeAt(end - 1);
      if (end < part.length && last >= 0xd800 && last <= 0xdbff) end--;  // keep pairs whole
      out[out.length] = part.slice(i, end);
      i = end;
    }
    return out;
  }
  function deliver(call) {
    var parts = call.parts, sizes = [], size = 0;
    for (var i = 0; i < parts.length; i++) {
      sizes[i] = parts[i].length;
      size += sizes[i];
    }
    if (size <= PIECE) return post(WIRE.call + header(call) + "\n" + parts.join("\n"));
    return post(WIRE.announce + header(call, sizes)).then(function (reply) {
      if (reply.charAt(0) !== WIRE.goOn) return reply;  // answered at once: refused
      var transfer = reply.slice(1), queue = [], next = 0;
      for (var p = 0; p < parts.length; p++) {
        var each = pieces(parts[p]);
        for (var k = 0; k < each.length; k++) queue[queue.length] = [p, each[k]];
      }
      function sendNext(reply) {
        if (reply !== WIRE.goOn) return reply;  // a piece was refused: the call's answer
        if (next === queue.length) return post(WIRE.send + transfer);
        var item = queue[next++];
        return post(WIRE.piece + transfer + ":" + item[0] + ":" + item[1]).then(sendNext);
      }
      return sendNext(WIRE.goOn);
    });
  }
  // A large answer waits on the native side; it comes in pieces of PIECE bytes, the next one to
  // each pull in the order the pulls arrive. A few pulls are kept on their way at once, so that
  // the trips overlap; pulls that arrive after the last piece are answered with an error that
  // nobody reads.
  function pull(number, got, status) {
    return new Prom(function (resolve) {
      var sent = 0, finished = false;
      function more() {
        var index = sent++;
        post(WIRE.pull + number).then(function (reply) {
          if (finished) return;
          var kind = reply.charAt(0);
          if (kind !== WIRE.more && kind !== WIRE.last) {
            finished = true;
            return resolve([WIRE.error, reply.slice(1)]);
          }
          got[index] = reply.slice(1);
          if (kind === WIRE.last) {
            finished = true;
            got.length = index + 1;
            return resolve([status, got.join("")]);
          }
          more();
        });
      }
      for (var i = 0; i < AHEAD; i++) more();
    });
  }

  function invoke(cmd, args) {
    if (args === undefined) args = {};
    return new Prom(function (resolve, reject) {
      var call;
      try {
        call = encode(String(cmd), args);
      } catch (error) {
        return reject(text(error));
      }
      deliver(call).then(function (reply) {
        if (reply.charAt(0) === WIRE.large) return pull(reply.slice(2), [], reply.charAt(1));
        return [reply.charAt(0), reply.slice(1)];
      }).then(function (answer) {
        if (answer[0] === WIRE.ok) resolve(parse(answer[1]));
        else if (answer[0] === WIRE.text) resolve(answer[1]);
        else reject(answer[1]);
      }).then(null, function (error) {
        reject(text(error));
      });
    });
  }

  var handlersById = {};
  var nextHandler = 1;
  define(window, "__KESTRAWIND_INTERNALS__", {
    value: Object.freeze({
      runListener: function (id, event) {
        var handler = handlersById[id];
        if (handler) handler(event);
      }
    })
  });

  function targetOf(options) {
    if (options && typeof options.target === "string") {
      return { kind: "WebviewWindow", label: options.target };
    }
    return { kind: "Any" };
  }

  function listen(event, handler, options) {
    var id = nextHandler++;
    handlersById[id] = handler;
    return invoke("plugin:event|listen", { event: event, target: targetOf(options), handler: id })
      .then(function (eventId) {
        return function () {
          delete handlersById[id];
          return invoke("plugin:event|unlisten", { event: event, eventId: eventId });
        };
      }, function (error) {
        delete handlersById[id];
        throw error;
      });
  }

  function once(event, handler, options) {
    var unlisten = null, fired = false;
    var listening = listen(event, function (e) {
      if (fired) return;
      fired = true;
      if (unlisten) unlisten(); else listening.then(function (u) { u(); });
      handler(e);
    }, options);
    return listening.then(function (u) { unlisten = u; return u; });
  }

  var api = {
    core: { invoke: invoke },
    event: {
      listen: listen,
      once: once,
      emit: function (event, payload) {
        return invoke("plugin:event|emit", { event: event, payload: payload === undefined ? null : payload });
      },
      emitTo: function (target, event, payload) {
        return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload === undefined ? null : payload });
      }
    },
    app: {
      getName: function () { return invoke("plugin:app|name"); },
      getVersion: function () { return invoke("plugin:app|version"); },
      getIdentifier: function () { return invoke("plugin:app|identifier"); }
    },
    window: {
      title: function (label) { return invoke("plugin:window|title", label === undefined ? {} : { label: label }); }
    }
  };
  define(window, "__KESTRAWIND__", { value: api, enumerable: true });
)JS";

}  // namespace

// The prefix, the wire definitions and the closing `})();` make a function for the body to run in,
// which the global client needs: its first statement is a bare `return` for a second load or a
// frame, legal only inside a function, and its code reads `WIRE` without defining it.
std::string with_wire(std::string_view body) {
    return "(function () {\n  \"use strict\";\n  " + wire::script_definitions() +
           std::string(body) + "})();\n";
}

namespace {

// Extends the existing global object and stops when that object is missing or already has `shell`,
// so loading it twice keeps the first; a left-out `openWith` is sent as null under the quoted key
// "with".
constexpr std::string_view kShellClientApi = R"JS((function () {
  "use strict";
  var api = window.__KESTRAWIND__;
  if (!api || api.shell) return;
  var invoke = api.core.invoke;
  api.shell = {
    open: function (path, openWith) {
      return invoke("plugin:shell|open", { path: path, "with": openWith === undefined ? null : openWith });
    }
  };
})();
)JS";

// Listens on the body for clicks and climbs from the clicked element to its nearest enclosing
// link. Only for a resolved href starting with one of the four schemes and a target of "_blank"
// does it ask `plugin:shell|open` and cancel the web view's own navigation. While the document is
// still loading it waits for DOMContentLoaded, since the body may not exist yet, and without the
// global client it does nothing.
constexpr std::string_view kShellLinkScript = R"JS((function () {
  "use strict";
  var api = window.__KESTRAWIND__;
  if (!api) return;
  var invoke = api.core.invoke;
  var schemes = ["http://", "https://", "mailto:", "tel:"];
  function onClick(event) {
    var element = event.target;
    while (element && !(element.tagName && element.tagName.toLowerCase() === "a")) {
      element = element.parentElement;
    }
    if (!element) return;
    var href = element.href;
    if (typeof href !== "string" || href === "") return;
    var known = false;
    for (var i = 0; i < schemes.length; i++) {
      if (href.indexOf(schemes[i]) === 0) known = true;
    }
    if (!known || element.target !== "_blank") return;
    invoke("plugin:shell|open", { path: href });
    event.preventDefault();
  }
  function attach() { if (document.body) document.body.addEventListener("click", onClick); }
  if (document.readyState === "complete" || document.readyState === "interactive") attach();
  else window.addEventListener("DOMContentLoaded", attach);
})();
)JS";

}  // namespace

// In the page, `encode` turns an ArrayBuffer or typed view into a raw call of one base64 part.
// Otherwise each Uint8Array argument becomes a named base64 part, and for commands not starting
// with "plugin:" so does an array of integers from 0 to 255, while an empty frozen array keeps its
// key in the JSON text, which always comes last. If an Object.prototype `toJSON`, or a key
// "toJSON" or "__proto__", could see those arrays, checked before and after reading, the original
// arrays stay in the JSON.
std::string_view global_client_api_script() {
    // A call whose parts total more than PIECE characters is announced with its part sizes. After
    // a go-on reply it is sent one piece per message, each piece cut one short where it would end
    // on a high surrogate, and closed by a send message; any other reply becomes the answer. A
    // large answer is fetched with four pulls in flight, each piece stored at its pull's index.
    // Base64 of n bytes is 4 * floor((n + 2) / 3) characters, so 5 bytes give 8 with one '='.
    // Built once in a function-local static that lives until the process ends.
    static const std::string script = with_wire(kGlobalClientApi);
    return script;
}
// Returned unwrapped: it uses no `WIRE` names and brings its own function and strict mode.
std::string_view shell_client_api_script() {
    return kShellClientApi;
}
std::string_view shell_link_script() {
    return kShellLinkScript;
}

std::string with_invoke_key(std::string_view script, std::string_view key) {
    // Works on a copy, leaving the given script, often a compiled-in constant, as it is.
    std::string out(script);
    // Every occurrence is replaced, so a script holding the placeholder twice gets the key in both
    // places. The search resumes just past the inserted key, so the key's own text is never
    // searched again and a key containing the placeholder cannot make the loop run forever.
    for (auto at = out.find(kInvokeKeyPlaceholder); at != std::string::npos;
         at = out.find(kInvokeKeyPlaceholder, at + key.size())) {
        out.replace(at, kInvokeKeyPlaceholder.size(), key);
    }
    return out;
}

}  // namespace kestrawind::framework
