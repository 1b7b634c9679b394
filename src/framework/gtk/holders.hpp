#pragma once

// Owners for what the toolkit hands out: a reference to an object, a GLib value, error or block of
// memory, and a signal handler together with the data it runs on. Main thread, like the objects
// they hold (the plain GLib ones on any thread).

#include <glib-object.h>

#include <memory>
#include <utility>

namespace kestrawind::framework::gtk {

// Gives back what a `Ref` holds with `Release`.
template <auto Release>
struct Releaser {
    template <class T>
    void operator()(T* object) const {
        Release(object);
    }
};

// One reference to a `T`, given back when the holder goes: a GObject's by default, or that of a
// boxed type with its own unref function (`Ref<WebKitUserScript, webkit_user_script_unref>`).
// Constructed from a pointer, it takes over a reference the caller owns (a `_new` call's result).
template <class T, auto Release = g_object_unref>
using Ref = std::unique_ptr<T, Releaser<Release>>;

// A variant value of our own: a reference taken over, never a floating one (sink it first).
using Variant = Ref<GVariant, g_variant_unref>;

// An error a call reported, freed with its holder. Filled through `out`.
using Error = Ref<GError, g_error_free>;

// Memory from GLib's allocator, freed with `g_free`: a string (`Allocated<>`), or an array of
// strings it lends (`Allocated<const gchar*>`).
template <class T = gchar>
using Allocated = Ref<T, g_free>;

// The place a call gives back what the caller then owns (a `GError**`), for `holder` to take over
// at the end of the full expression: `g_bus_get_sync(..., out(error))`. Whatever `holder` held
// before goes first, as GLib wants an empty error there.
template <class T, auto Release>
class OutRef {
  public:
    explicit OutRef(Ref<T, Release>& holder) : holder_(holder) { holder_.reset(); }
    ~OutRef() { holder_.reset(raw_); }
    OutRef(const OutRef&) = delete;
    OutRef& operator=(const OutRef&) = delete;

    operator T**() { return &raw_; }

  private:
    Ref<T, Release>& holder_;
    T* raw_ = nullptr;
};

template <class T, auto Release>
OutRef<T, Release> out(Ref<T, Release>& holder) {
    return OutRef<T, Release>(holder);
}

// A reference of its own to the GObject `object`.
template <class T>
Ref<T> share(T* object) {
    return Ref<T>(static_cast<T*>(g_object_ref(object)));
}

namespace detail {

template <class Signature, class F>
struct Handler;

// The handler's C entry: the instance first and the data last, as GLib calls it.
template <class R, class... Args, class F>
struct Handler<R(Args...), F> {
    static R call(gpointer, Args... args, gpointer data) {
        return (*static_cast<F*>(data))(args...);
    }
    static void free(gpointer data, GClosure*) { delete static_cast<F*>(data); }
};

}  // namespace detail

// One signal handler that owns what it runs: `connect` hands a callable to a signal of an
// object; the holder's end disconnects it, and the callable (with all it captured) is freed
// then. An object that goes first takes its handlers with it, and the holder learns of it. The
// toolkit keeps the holder's address: it is neither copied nor moved.
class SignalConnection {
  public:
    SignalConnection() = default;
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    // Connects `handler` to `signal` of `instance`, after disconnecting any earlier one.
    // `Signature` is the signal's without the instance and the data, as in
    // `connect<void(WebKitLoadEvent)>(view, "load-changed", ...)`.
    template <class Signature, class F>
    void connect(gpointer instance, const char* signal, F handler) {
        using Entry = detail::Handler<Signature, F>;
        disconnect();
        id_ = g_signal_connect_data(instance, signal, G_CALLBACK(&Entry::call),
                                    new F(std::move(handler)), &Entry::free, GConnectFlags(0));
        instance_ = G_OBJECT(instance);
        g_object_add_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
    }

    // Disconnects the handler, if it is still connected, and frees it (a handler running now
    // finishes first: the toolkit frees it after its run).
    void disconnect() {
        if (!instance_) return;
        g_object_remove_weak_pointer(instance_, reinterpret_cast<gpointer*>(&instance_));
        g_signal_handler_disconnect(instance_, id_);
        instance_ = nullptr;
        id_ = 0;
    }

  private:
    GObject* instance_ = nullptr;  // cleared by the toolkit when the object goes first
    gulong id_ = 0;
};

}  // namespace kestrawind::framework::gtk
