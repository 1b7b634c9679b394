/*
 * Builds the rejection texts of a page's call: for a command name nobody handles, and for a call
 * the access rules refuse.
 */
#include "framework/invocation.hpp"

namespace kestrawind::framework {

std::string command_not_found(std::string_view command) {
    return "Command " + std::string(command) + " not found";
}

std::string command_not_allowed(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace kestrawind::framework
