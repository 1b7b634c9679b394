/*
 * Builds the framework's access data from one compiled-in table of plugin commands.
 * permission_manifests turns each plugin's commands into allow and deny permissions plus a default
 * set. resolved_capabilities expands the capability's default sets straight into resolved entries
 * for the hosted origin. Both walk plugin_commands and kCoreDefaultOrder, so a command added to a
 * plugin's granted list joins its default set and becomes a resolved grant, while one added to
 * others only gains permissions that nothing resolves.
 */
#include "config/capabilities.hpp"

#include <algorithm>
#include <vector>

namespace kestrawind::config {

namespace {

// One plugin's command names: granted ones form its default set and are resolved into grants;
// others only receive allow and deny permissions.
struct PluginCommands {
    std::string_view manifest;  // "core:window"
    std::string_view plugin;    // "window"
    std::vector<std::string_view> granted;
    std::vector<std::string_view> others;
};

// The framework's plugins: the commands each defines, those its set "default" grants first.
const std::vector<PluginCommands>& plugin_commands() {
    // Built once on first use and kept for the whole process, so the pointers find_plugin hands
    // out stay valid.
    static const std::vector<PluginCommands> plugins = {
        {"core:app",
         "app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "toolkit_version", "version"},
         {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers",
          "remove_data_store", "set_app_theme", "set_dock_visibility"}},
        {"core:event", "event", {"emit", "emit_to", "listen", "unlisten"}, {}},
        {"core:image", "image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
        {"core:menu",
         "menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"},
         {}},
        {"core:path",
         "path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"},
         {}},
        {"core:resources", "resources", {"close"}, {}},
        {"core:tray",
         "tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
         {}},
        {"core:webview",
         "webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
         {"create_webview", "create_webview_window", "webview_close", "webview_hide",
          "webview_show", "set_webview_size", "set_webview_position", "set_webview_focus",
          "set_webview_zoom", "set_webview_background_color", "set_webview_auto_resize", "reparent",
          "clear_all_browsing_data", "print"}},
        {"core:window",
         "window",
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"},
         {"create",
          "center",
          "request_user_attention",
          "set_resizable",
          "set_enabled",
          "set_maximizable",
          "set_minimizable",
          "set_closable",
          "set_title",
          "maximize",
          "unmaximize",
          "minimize",
          "unminimize",
          "show",
          "hide",
          "close",
          "destroy",
          "set_decorations",
          "set_shadow",
          "set_effects",
          "set_always_on_top",
          "set_always_on_bottom",
          "set_content_protected",
          "set_size",
          "set_min_size",
          "set_max_size",
          "set_size_constraints",
          "set_position",
          "set_fullscreen",
          "set_simple_fullscreen",
          "set_focus",
          "set_focusable",
          "set_skip_taskbar",
          "set_cursor_grab",
          "set_cursor_visible",
          "set_cursor_icon",
          "set_cursor_position",
          "set_ignore_cursor_events",
          "start_dragging",
          "start_resize_dragging",
          "set_progress_bar",
          "set_badge_count",
          "set_badge_label",
          "set_overlay_icon",
          "set_icon",
          "set_visible_on_all_workspaces",
          "set_background_color",
          "set_title_bar_style",
          "set_theme",
          "toggle_maximize"}},
        {"shell", "shell", {"open"}, {"execute", "kill", "spawn", "stdin_write"}},
    };
    return plugins;
}

// The order in which the core manifest's default set lists the plugins' default sets.
constexpr std::string_view kCoreDefaultOrder[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// Permission identifiers use dashes where command names use underscores, e.g. "set_always_on_top"
// becomes "set-always-on-top".
std::string dashed(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

// Linear search by manifest key such as "core:tray"; null when no plugin in the table has that
// key.
const PluginCommands* find_plugin(std::string_view manifest) {
    for (const auto& plugin : plugin_commands()) {
        if (plugin.manifest == manifest) return &plugin;
    }
    return nullptr;
}

}  // namespace

framework::PermissionManifests permission_manifests() {
    framework::PermissionManifests manifests;
    framework::PermissionManifest core;
    // The core manifest defines no permissions of its own, only a default set that names each
    // plugin's default set in kCoreDefaultOrder.
    core.sets.emplace(
        "default",
        framework::PermissionSet{
            "default", "", {std::begin(kCoreDefaultOrder), std::end(kCoreDefaultOrder)}});
    manifests.emplace("core", std::move(core));

    for (const auto& plugin : plugin_commands()) {
        framework::PermissionManifest manifest;
        std::vector<std::string> defaults;
        // Every command, granted or not, gets a pair of permissions: for "set_title",
        // "allow-set-title" allows and "deny-set-title" denies the underscore name. Only granted
        // commands put their allow identifier into the default set, in table order.
        auto add = [&](std::string_view command, bool granted) {
            auto allow = "allow-" + dashed(command);
            auto deny = "deny-" + dashed(command);
            // std::map::emplace leaves an existing entry untouched, so a repeated command name
            // keeps its first permission.
            manifest.permissions.emplace(allow,
                                         framework::Permission{allow, {std::string(command)}, {}});
            manifest.permissions.emplace(deny,
                                         framework::Permission{deny, {}, {std::string(command)}});
            if (granted) defaults.push_back(allow);
        };
        for (auto command : plugin.granted)
            add(command, true);
        for (auto command : plugin.others)
            add(command, false);
        // Each plugin manifest carries its own default set, which the core default set names as
        // "MANIFEST:default".
        manifest.sets.emplace("default",
                              framework::PermissionSet{"default", "", std::move(defaults)});
        // Keyed by the manifest name, such as "core:window" or "shell".
        manifests.emplace(std::string(plugin.manifest), std::move(manifest));
    }
    return manifests;
}

Result<framework::ResolvedCapabilities> resolved_capabilities(
    std::string_view origin_without_path) {
    auto first = framework::UrlPattern::compile(origin_without_path);
    if (!first) return fail(first.error());
    auto second = framework::UrlPattern::compile(std::string(origin_without_path) + "/*");
    if (!second) return fail(second.error());

    // Every grant uses the single window pattern "*" and lists no web-view patterns, so resolve
    // matches it by window label alone, in any window.
    auto entry = [](framework::ExecutionContext context) {
        return framework::ResolvedCommand{std::move(context), {"*"}, {}};
    };
    // One resolution of a command per permission reference that grants it.
    framework::ResolvedCapabilities resolved;
    auto grant = [&](std::string_view plugin, std::string_view command) {
        auto& entries =
            resolved.allowed_commands["plugin:" + std::string(plugin) + "|" + std::string(command)];
        entries.push_back(entry(framework::ExecutionContext::make_local()));
        entries.push_back(entry(framework::ExecutionContext::make_remote(*first)));
        entries.push_back(entry(framework::ExecutionContext::make_remote(*second)));
    };

    // The capability's permissions: core's default set, the shell's default set, and the
    // shell's allow-open.
    for (auto set : kCoreDefaultOrder) {
        // "core:webview:default" cut at its last colon gives the manifest key "core:webview".
        auto manifest = set.substr(0, set.rfind(':'));
        const auto* plugin = find_plugin(manifest);
        for (auto command : plugin->granted)
            grant(plugin->plugin, command);
    }
    // Shell's default set grants open, and the explicit allow-open grants it again, so
    // "plugin:shell|open" ends with six entries. Its other commands (execute, kill, spawn,
    // stdin_write) are never granted.
    const auto* shell = find_plugin("shell");
    for (auto command : shell->granted)
        grant("shell", command);
    grant("shell", "open");
    // denied_commands stays empty and has_app_acl false, so AccessGate lets the application's own
    // commands through from local pages.
    return resolved;
}

}  // namespace kestrawind::config
