#pragma once

#include "framework/invocation.hpp"
#include "platform/json/writer.hpp"
#include "platform/result.hpp"

namespace kestrawind::testing {

// What a page receives for a command body's result: the compact JSON form of its value, or its
// error text. Lets a layer's tests read its functions' answers without the command table above.
template <class T>
framework::Answer answer_of(const Result<T>& result) {
    if (!result) return framework::Answer::failure(result.error());
    return framework::Answer::success(platform::json::to_compact(*result));
}

template <class T>
framework::Answer answer_of(const T& value) {
    return framework::Answer::success(platform::json::to_compact(value));
}

}  // namespace kestrawind::testing
