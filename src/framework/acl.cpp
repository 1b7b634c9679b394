/*
 * Matches commands against the prebuilt capability set. resolve looks the command up and keeps the
 * entries whose context fits the page and whose window or web-view label patterns match;
 * wildcard_matches does the label matching.
 */
#include "framework/acl.hpp"

#include <algorithm>

namespace kestrawind::framework {

// A greedy scan that remembers the last '*' and, on a mismatch, lets it absorb one more character
// and retries. For "a*c" against "abc": 'a' matches, '*' is noted at t=1, and 'c' fails on 'b'.
// The star then takes 'b', 'c' matches, and the result is true.
bool wildcard_matches(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

AccessAuthority::AccessAuthority(PermissionManifests manifests, ResolvedCapabilities resolved)
    : manifests_(std::move(manifests)), resolved_(std::move(resolved)) {}

std::vector<const ResolvedCommand*> AccessAuthority::resolve(std::string_view command,
                                                             bool local_page,
                                                             const std::optional<Url>& page,
                                                             std::string_view window_label,
                                                             std::string_view webview_label) const {
    std::vector<const ResolvedCommand*> kept;
    auto found = resolved_.allowed_commands.find(command);
    if (found == resolved_.allowed_commands.end()) return kept;
    auto any_matches = [](const std::vector<std::string>& patterns, std::string_view label) {
        return std::any_of(patterns.begin(), patterns.end(),
                           [&](const std::string& p) { return wildcard_matches(p, label); });
    };
    for (const ResolvedCommand& entry : found->second) {
        // A local page takes only local entries. A remote one needs a parsed URL that the entry's
        // pattern matches, so a page whose URL did not parse never fits a remote entry.
        bool context_fits = local_page ? entry.context.kind == ExecutionContext::local
                                       : entry.context.kind == ExecutionContext::remote && page &&
                                             entry.context.url && entry.context.url->matches(*page);
        if (!context_fits) continue;
        // Either label matching is enough; an entry whose two pattern lists are both empty is
        // never kept.
        if (any_matches(entry.webviews, webview_label) ||
            any_matches(entry.windows, window_label)) {
            kept.push_back(&entry);
        }
    }
    return kept;
}

}  // namespace kestrawind::framework
