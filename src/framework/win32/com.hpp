#pragma once

// Small COM helpers for the engine layer: reference-counted objects we implement, completion and
// event handlers made from a function, and owners for what COM hands over.

#include <windows.h>

#include <objbase.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

namespace kestrawind::framework::win32 {

using Microsoft::WRL::ComPtr;

// Implements IUnknown for `Interfaces` (each deriving from IUnknown alone). Starts with one
// reference, which `make_com` hands to a ComPtr.
template <class First, class... Rest>
class ComObject : public First, public Rest... {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == __uuidof(IUnknown)) {
            *object = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            find<First, Rest...>(iid, object);
        }
        if (*object == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    ComObject() = default;
    virtual ~ComObject() = default;

  private:
    template <class I, class... More>
    void find(REFIID iid, void** object) {
        if (iid == __uuidof(I)) {
            *object = static_cast<I*>(this);
        } else if constexpr (sizeof...(More) > 0) {
            find<More...>(iid, object);
        }
    }

    // Engines may release from another thread than the one that made the object.
    std::atomic<ULONG> references_{1};
};

// Takes the new object's first reference.
template <class Interface, class Object, class... Arguments>
ComPtr<Interface> make_com(Arguments&&... arguments) {
    ComPtr<Interface> pointer;
    pointer.Attach(static_cast<Interface*>(new Object(std::forward<Arguments>(arguments)...)));
    return pointer;
}

// A handler interface (one `Invoke` method in slot 3) answered by a function.
template <class Interface, class Invoke = decltype(&Interface::Invoke)>
class Callback;

template <class Interface, class... Arguments>
class Callback<Interface, HRESULT (Interface::*)(Arguments...)> final
    : public ComObject<Interface> {
  public:
    explicit Callback(std::function<HRESULT(Arguments...)> function)
        : function_(std::move(function)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
        return function_(arguments...);
    }

  private:
    std::function<HRESULT(Arguments...)> function_;
};

template <class Interface, class Function>
ComPtr<Interface> make_callback(Function function) {
    return make_com<Interface, Callback<Interface>>(std::move(function));
}

// A string COM handed over, freed with CoTaskMemFree.
struct CoTaskMemFreer {
    void operator()(wchar_t* text) const { ::CoTaskMemFree(text); }
};
using CoTaskMemString = std::unique_ptr<wchar_t, CoTaskMemFreer>;

// A CoTaskMemAlloc copy of `text`, which the receiver frees (null when allocation fails).
inline wchar_t* co_task_mem_copy(std::wstring_view text) {
    auto* copy = static_cast<wchar_t*>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return nullptr;
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
    return copy;
}

}  // namespace kestrawind::framework::win32
