/*
 * Holds the JavaScript that pages are given, as string constants, and puts the invocation key into
 * a script. The global client installs window.__KESTRAWIND__ once and keeps its own copies of
 * JSON, base64 and Promise functions. It posts each call to the kestrawind_ipc message handler as
 * an object with cmd, key and either json (plus any byte members) or raw. Event handlers are kept
 * by number inside the page, and __KESTRAWIND_INTERNALS__.runListener(id, event) runs the handler
 * registered under the number that listen sent. The shell scripts read the global object, so they
 * must run after it.
 */
#include "platform/framework/client_scripts.hpp"

namespace kestrawind::platform::framework {

namespace {

// Every page-facing primitive is taken before the page's own scripts run, so a page that
// replaces JSON.stringify or the handler's postMessage later cannot read the key.
constexpr std::string_view kGlobalClientApi = R"JS((function () {
  "use strict";
  if (window.__KESTRAWIND__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.kestrawind_ipc;
  if (!channel) return;
  var KEY = "__KESTRAWIND_INVOKE_KEY__";
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify, parse = JSON.parse;
  var fromCharCode = String.fromCharCode, toBase64 = window.btoa.bind(window);
  var U8 = Uint8Array, AB = ArrayBuffer, isView = ArrayBuffer.isView;
  var keysOf = Object.keys, define = Object.defineProperty, isArray = Array.isArray;
  var Prom = Promise;

  // The message channel carries text only: bytes travel as base64.
  function base64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += 0x8000) {
      parts.push(fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
    }
    return toBase64(parts.join(""));
  }

  function invoke(cmd, args) {
    if (args === undefined) args = {};
    return new Prom(function (resolve, reject) {
      var message = { cmd: String(cmd), key: KEY };
      if (args instanceof AB) {
        message.raw = base64(new U8(args));
      } else if (isView(args)) {
        message.raw = base64(new U8(args.buffer, args.byteOffset, args.byteLength));
      } else {
        var plain = args, bytes = null;
        if (args !== null && typeof args === "object" && !isArray(args)) {
          // Byte arrays travel beside the JSON text, as bytes.
          plain = {};
          var names = keysOf(args);
          for (var i = 0; i < names.length; i++) {
            var value = args[names[i]];
            if (value instanceof U8) (bytes || (bytes = {}))[names[i]] = base64(value);
            else plain[names[i]] = value;
          }
        }
        var text = stringify(plain);
        message.json = text === undefined ? "null" : text;
        if (bytes) message.bytes = bytes;
      }
      send(message).then(function (reply) {
        // No answer (the call was dropped) resolves the post with undefined: keep waiting.
        if (typeof reply !== "string" || reply.length === 0) return;
        if (reply.charCodeAt(0) === 50) return pull(Number(reply.slice(2)), [], reply.charAt(1));
        return [reply.charAt(0), reply.slice(1)];
      }).then(function (answer) {
        if (!answer) return;
        if (answer[0] === "1") resolve(parse(answer[1]));
        else if (answer[0] === "t") resolve(answer[1]);  // a large text, sent as itself
        else reject(answer[1]);
      }, function (error) {
        reject(String(error && error.message ? error.message : error));
      });
    });
  }

  // Large texts cross in pieces of 256 Ki characters, one per turn of the native main loop, so no
  // single message keeps it busy for long. Base64 pieces are a multiple of 4 long and decode alone.
  var PIECE = 1 << 18;
  var nextTransfer = 1;
  function pieces(text) {
    var out = [];
    for (var i = 0; i < text.length;) {
      var end = Math.min(i + PIECE, text.length);
      var last = text.charCodeAt(end - 1);
      if (end < text.length && last >= 0xd800 && last <= 0xdbff) end--;  // keep pairs whole
      out.push(text.slice(i, end));
      i = end;
    }
    return out;
  }
  function send(message) {
    var parts = [];
    if (message.json !== undefined && message.json.length > PIECE) {
      parts.push(["json", message.json]);
      delete message.json;
    }
    if (message.raw !== undefined && message.raw.length > PIECE) {
      parts.push(["raw", message.raw]);
      delete message.raw;
    }
    if (message.bytes) {
      var names = keysOf(message.bytes);
      for (var i = 0; i < names.length; i++) {
        if (message.bytes[names[i]].length > PIECE) {
          parts.push(["bytes:" + names[i], message.bytes[names[i]]]);
          delete message.bytes[names[i]];
        }
      }
    }
    if (!parts.length) return post(message);
    var transfer = nextTransfer++;
    var chain = Prom.resolve();
    parts.forEach(function (part) {
      pieces(part[1]).forEach(function (piece) {
        chain = chain.then(function () {
          return post({ key: KEY, transfer: transfer, field: part[0], total: part[1].length, data: piece });
        });
      });
    });
    message.transfer = transfer;
    return chain.then(function () { return post(message); });
  }
  function pull(transfer, got, status) {
    return post({ key: KEY, pull: transfer }).then(function (reply) {
      if (typeof reply !== "string" || reply.length === 0) return null;
      got.push(reply.slice(1));
      if (reply.charAt(0) === "+") return pull(transfer, got, status);
      return [status, got.join("")];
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
})();
)JS";

// Adds shell.open to an existing global client. It does nothing if there is no client or if shell
// is already set, so running it twice is harmless. "with" is quoted as a property name, and an
// absent openWith is sent as null.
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

// Walks up from the click target to the nearest enclosing anchor. It opens that anchor through the
// shell plugin only when the resolved href starts with one of the listed schemes (matched
// case-sensitively) and its target is "_blank", and only then is the navigation prevented. The
// listener goes on the body, and waits for DOMContentLoaded if the document is still loading.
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

// Replies to a call work as follows. An empty or non-string reply means the call was dropped, and
// the promise stays pending. A reply starting with "1" resolves with the parsed JSON that follows,
// "t" resolves with the text itself, and any other first character rejects with the rest. A reply
// starting with "2" carries a status character and a transfer number, and the answer is then
// fetched by pull messages, each reply piece marked "+" while more follow.
std::string_view global_client_api_script() {
    // Outgoing json, raw or byte fields longer than 262144 characters are taken out of the message
    // and posted first in pieces under a fresh transfer number, with their field name and total
    // length. The message itself then follows, carrying that number. A piece that would end on the
    // first half of a surrogate pair is cut one character short, so the pair stays whole.
    return kGlobalClientApi;
}
// These views refer to constants with static storage, so they stay valid for the whole program.
std::string_view shell_client_api_script() {
    return kShellClientApi;
}
std::string_view shell_link_script() {
    return kShellLinkScript;
}

// Replaces every occurrence, and a script without the placeholder comes back unchanged. The search
// resumes after the inserted key, so a key that itself contains the placeholder is not replaced
// again. For example, var KEY = "__KESTRAWIND_INVOKE_KEY__" with key k1 becomes var KEY = "k1".
std::string with_invoke_key(std::string_view script, std::string_view key) {
    std::string out(script);
    for (auto at = out.find(kInvokeKeyPlaceholder); at != std::string::npos;
         at = out.find(kInvokeKeyPlaceholder, at + key.size())) {
        out.replace(at, kInvokeKeyPlaceholder.size(), key);
    }
    return out;
}

}  // namespace kestrawind::platform::framework
