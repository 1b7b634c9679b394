#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "framework/invocation.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"
#include "platform/runtime/task_pool.hpp"

namespace kestrawind::shell {

enum class ArgType { text, byte_array, unsigned_integer };

struct ArgSpec {
    std::string_view key;
    ArgType type;
};

// One command the front end may invoke: its name, its arguments' keys with the types its function
// takes them as, and the call itself.
struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    // Runs on a worker: takes the arguments from the invocation's payload in table order (the
    // first missing or mistyped key gives the rejection text and stops), calls the function and
    // yields its compact JSON answer or its error text.
    std::function<Result<std::string>(framework::Invocation&)> call;
};

// The 20 commands the front end may invoke, in the program's order.
std::span<const CommandSpec> command_table();

// Runs one command to its single answer: extraction, body, answer.
void run_command_task(const CommandSpec& spec, framework::Invocation& invocation);

// Compares the name with the table byte for byte. On a match, moves the invocation into a task on
// `pool` and returns true at once; otherwise returns false, leaves the invocation untouched, and
// the caller answers "Command NAME not found" through it. Never runs a body or reads an argument
// itself.
bool dispatch(std::span<const CommandSpec> table, framework::Invocation& invocation,
              platform::runtime::TaskPool& pool);

// `dispatch` over the real table and the shared pool: the framework's invoke handler.
bool dispatch_command(framework::Invocation& invocation);

// Whether `dispatch_command` takes a call of `name`: it is in the table and served.
bool is_command(std::string_view name);

// The compact JSON answer of a body's value.
template <class T>
Result<std::string> answer(const Result<T>& result) {
    if (!result) return fail(result.error());
    return platform::json::to_compact(*result);
}

template <class T>
Result<std::string> answer(const T& value) {
    return platform::json::to_compact(value);
}

// How a row binds a payload's arguments to its function's parameters, by their types.
namespace binding {

using framework::AppHandle;

// The application handle a function may ask for: the handle itself, for the call's length, or a
// share of it, for work that outlives the call.
template <class P>
inline constexpr bool kIsApp = std::is_same_v<std::remove_cvref_t<P>, AppHandle> ||
                               std::is_same_v<std::remove_cvref_t<P>, std::shared_ptr<AppHandle>>;

// How a parameter's argument is read from the payload and held until the call.
template <class P>
struct Arg;
template <>
struct Arg<std::string> {
    using Held = std::string;
    static constexpr ArgType kType = ArgType::text;
};
template <>
struct Arg<std::string_view> : Arg<std::string> {};
template <>
struct Arg<std::vector<std::uint8_t>> {
    using Held = std::vector<std::uint8_t>;
    static constexpr ArgType kType = ArgType::byte_array;
};
template <>
struct Arg<std::span<const std::uint8_t>> : Arg<std::vector<std::uint8_t>> {};
template <>
struct Arg<std::uint64_t> {
    using Held = std::uint64_t;
    static constexpr ArgType kType = ArgType::unsigned_integer;
};

template <class P>
using ArgOf = Arg<std::remove_cvref_t<P>>;

// A parameter's slot between extraction and the call: nothing for the application handle.
template <class P>
struct Slot {
    using Type = typename ArgOf<P>::Held;
};
template <class P>
requires kIsApp<P>
struct Slot<P> {
    using Type = std::monostate;
};

// The parameters of a function, or of a lambda's only call operator.
template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... P>
struct Signature<R (*)(P...)> {
    using Params = std::tuple<P...>;
};
template <class R, class... P>
struct Signature<R (*)(P...) noexcept> : Signature<R (*)(P...)> {};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...) const> : Signature<R (*)(P...)> {};

template <class... P>
constexpr std::size_t argument_count(std::tuple<P...>*) {
    return (std::size_t{0} + ... + (kIsApp<P> ? 0 : 1));
}

template <class... P>
std::vector<ArgSpec> arg_specs(std::span<const std::string_view> keys, std::tuple<P...>*) {
    std::vector<ArgSpec> specs;
    [[maybe_unused]] auto add = [&]<class Q>() {
        if constexpr (!kIsApp<Q>) specs.push_back({keys[specs.size()], ArgOf<Q>::kType});
    };
    (add.template operator()<P>(), ...);
    return specs;
}

template <class P>
Result<typename ArgOf<P>::Held> read(platform::json::Payload& payload, std::string_view command,
                                     std::string_view key) {
    if constexpr (ArgOf<P>::kType == ArgType::text) {
        return payload.text(command, key);
    } else if constexpr (ArgOf<P>::kType == ArgType::byte_array) {
        return payload.bytes(command, key);
    } else {
        return payload.unsigned_integer(command, key);
    }
}

// Takes the arguments in table order, stopping at the first that fails, then calls `function`.
template <class F, class... P, std::size_t... I>
Result<std::string> call(const F& function, std::string_view command, std::span<const ArgSpec> args,
                         framework::Invocation& invocation, std::tuple<P...>*,
                         std::index_sequence<I...>) {
    std::tuple<typename Slot<P>::Type...> slots;
    std::string error;
    std::size_t next = 0;
    [[maybe_unused]] auto take = [&]<std::size_t N, class Q>() {
        if constexpr (kIsApp<Q>) {
            return true;
        } else {
            auto value = read<Q>(invocation.payload, command, args[next++].key);
            if (!value) {
                error = std::move(value.error());
                return false;
            }
            std::get<N>(slots) = std::move(*value);
            return true;
        }
    };
    if (!(take.template operator()<I, P>() && ...)) return fail(std::move(error));
    [[maybe_unused]] auto pass = [&]<std::size_t N, class Q>() -> decltype(auto) {
        if constexpr (std::is_same_v<std::remove_cvref_t<Q>, AppHandle>) {
            return (*invocation.app);
        } else if constexpr (kIsApp<Q>) {
            return (invocation.app);
        } else if constexpr (std::is_same_v<Q, typename ArgOf<Q>::Held>) {
            return std::move(std::get<N>(slots));
        } else {
            return (std::get<N>(slots));
        }
    };
    return answer(function(pass.template operator()<I, P>()...));
}

template <std::size_t N, class F>
CommandSpec make_command(std::string_view name, std::span<const std::string_view, N> keys,
                         F function) {
    using Params = typename Signature<F>::Params;
    static_assert(argument_count(static_cast<Params*>(nullptr)) == N,
                  "one key for each parameter that is not the application");
    CommandSpec spec{name, arg_specs(keys, static_cast<Params*>(nullptr)), {}};
    spec.call = [function = std::move(function), name,
                 args = spec.args](framework::Invocation& invocation) {
        return binding::call(function, name, args, invocation, static_cast<Params*>(nullptr),
                             std::make_index_sequence<std::tuple_size_v<Params>>());
    };
    return spec;
}

}  // namespace binding

// A row of the table: the command's name, the keys of its arguments in the order of the
// function's parameters, and the function. Each parameter says what it takes: text
// (`std::string`, `std::string_view`), bytes (`std::vector<std::uint8_t>`,
// `std::span<const std::uint8_t>`), an unsigned integer (`std::uint64_t`), or the application
// (`AppHandle&`, or `std::shared_ptr<AppHandle>` for work that outlives the call), which has no
// key. The function answers a value or a `Result` of one, written as compact JSON.
template <std::size_t N, class F>
CommandSpec command(std::string_view name, const std::string_view (&keys)[N], F function) {
    return binding::make_command(name, std::span<const std::string_view, N>(keys),
                                 std::move(function));
}

// A row whose function takes no argument (but perhaps the application).
template <class F>
CommandSpec command(std::string_view name, F function) {
    return binding::make_command(name, std::span<const std::string_view, 0>(), std::move(function));
}

}  // namespace kestrawind::shell
