#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "framework/app_handle.hpp"
#include "platform/json/payload.hpp"

namespace kestrawind::framework {

// The one answer every accepted invocation gets: the compact JSON text of a success value, or
// the error text the page's call is rejected with.
struct Answer {
    bool ok = false;
    std::string body;

    static Answer success(std::string json) { return {true, std::move(json)}; }
    static Answer failure(std::string text) { return {false, std::move(text)}; }
};

// Delivers the answer to the page. Called exactly once, from any thread.
using Responder = std::move_only_function<void(Answer)>;

// One call of a page: what the bridge hands to the command table.
struct Invocation {
    std::string command;
    platform::json::Payload payload;
    std::shared_ptr<AppHandle> app;
    std::string window_label;  // the invoking web view's window
    Responder respond;
};

// "Command NAME not found": the answer to a name the command table declines.
std::string command_not_found(std::string_view command);

// "Command NAME not allowed by ACL": the answer to a call the access rules refuse.
std::string command_not_allowed(std::string_view command);

}  // namespace kestrawind::framework
