#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/url.hpp"
#include "framework/url_pattern.hpp"

namespace kestrawind::framework {

// Where a granted command may be called from.
struct ExecutionContext {
    enum Kind { local, remote } kind = local;
    std::optional<UrlPattern> url;  // remote only

    static ExecutionContext make_local() { return {local, std::nullopt}; }
    static ExecutionContext make_remote(UrlPattern pattern) { return {remote, std::move(pattern)}; }
};

// One grant of a command.
struct ResolvedCommand {
    ExecutionContext context;
    std::vector<std::string> windows;   // wildcard patterns of window labels
    std::vector<std::string> webviews;  // wildcard patterns of web-view labels
};

// A capability set with every permission already expanded: nothing is resolved while running. No
// capability of ours carries scope values, so the set holds none.
struct ResolvedCapabilities {
    std::map<std::string, std::vector<ResolvedCommand>, std::less<>> allowed_commands;
    std::map<std::string, std::vector<ResolvedCommand>, std::less<>> denied_commands;
    // True only when the application defines permissions for its own commands.
    bool has_app_acl = false;
};

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;  // command names
    std::vector<std::string> deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    std::vector<std::string> permissions;
};

// The permissions one plugin defines.
struct PermissionManifest {
    std::map<std::string, Permission, std::less<>> permissions;
    std::map<std::string, PermissionSet, std::less<>> sets;
};

using PermissionManifests = std::map<std::string, PermissionManifest, std::less<>>;

// "*" and "?" wildcards over a whole label.
bool wildcard_matches(std::string_view pattern, std::string_view text);

// Built once from the manifests and the resolved set; read-only afterwards, so concurrent
// decisions need no lock.
class AccessAuthority {
  public:
    AccessAuthority() = default;
    AccessAuthority(PermissionManifests manifests, ResolvedCapabilities resolved);

    // The entries of `command` that apply to a page of this class and URL in this window and
    // web view, in their stored order. Empty when the command is not granted there.
    std::vector<const ResolvedCommand*> resolve(std::string_view command, bool local_page,
                                                const std::optional<Url>& page,
                                                std::string_view window_label,
                                                std::string_view webview_label) const;

    bool has_app_acl() const { return resolved_.has_app_acl; }
    const PermissionManifests& manifests() const { return manifests_; }
    const ResolvedCapabilities& resolved() const { return resolved_; }

  private:
    PermissionManifests manifests_;
    ResolvedCapabilities resolved_;
};

}  // namespace kestrawind::framework
