#pragma once

#include <string_view>

#include "framework/acl.hpp"

namespace kestrawind::config {

// The framework's permission manifests of its core plugins and the shell plugin, keyed
// "core", "core:app", ..., "core:window", "shell".
framework::PermissionManifests permission_manifests();

// `frontend-access` resolved: every granted key with its local entry and one remote entry per
// URL pattern of the hosted origin (`origin_without_path` and the same followed by "/*"), once
// for every permission that grants it. Fails only if a pattern does not compile.
Result<framework::ResolvedCapabilities> resolved_capabilities(std::string_view origin_without_path);

}  // namespace kestrawind::config
