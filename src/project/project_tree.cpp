#include "project/project_tree.hpp"

#include <algorithm>

#include "platform/fs/fs.hpp"
#include "platform/fs/listing.hpp"
#include "platform/text/text.hpp"
#include "project/project_dir.hpp"

namespace kestrawind::project {

namespace fs = std::filesystem;
namespace json = platform::json;

namespace {

bool is_skipped(std::string_view name) {
    return std::ranges::find(kSkippedNames, name) != std::end(kSkippedNames);
}

// Full lower-case mapping; plain ASCII needs no case tables.
std::string lower_case(std::string text) {
    if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (auto& c : text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return text;
    }
    return platform::text::to_lower(text);
}

// The text after the last dot; none without a dot or when the only dot leads the name.
std::optional<std::string> extension_of(const platform::fs::NativeName& name) {
    using NativeName = platform::fs::NativeName;
    const auto dot = name.find_last_of(static_cast<NativeName::value_type>('.'));
    if (dot == NativeName::npos || dot == 0) return std::nullopt;
    auto text = platform::fs::exact_text(std::basic_string_view(name).substr(dot + 1));
    if (!text) return std::nullopt;
    return lower_case(std::move(*text));
}

// Components as a lexical comparison sees them: separators repeated or trailing and "." parts
// after the first add nothing.
std::vector<fs::path> comparable_components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const auto& part : path) {
        if (part.empty()) continue;
        if (part == "." && !parts.empty()) continue;
        parts.push_back(part);
    }
    return parts;
}

// What is left of `folder` once the components of `root` are taken off its front, as text with
// "/" between the parts; nothing when `folder` does not begin with all of them.
std::optional<std::string> relative_text(const fs::path& folder, const fs::path& root) {
    const auto folder_parts = comparable_components(folder);
    const auto root_parts = comparable_components(root);
    if (root_parts.size() > folder_parts.size() ||
        !std::equal(root_parts.begin(), root_parts.end(), folder_parts.begin())) {
        return std::nullopt;
    }
    std::string text;
    for (auto part = folder_parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size());
         part != folder_parts.end(); ++part) {
        if (!text.empty()) text.push_back('/');
        text += platform::fs::path_text_forward(*part);
    }
    return text;
}

bool node_before(const FileNode& a, const FileNode& b) {
    if (a.is_directory != b.is_directory) return a.is_directory;
    // std::string compares as unsigned bytes, which is the order wanted.
    return a.name < b.name;
}

// A folder whose listing is still to be done, and where its nodes go.
struct PendingFolder {
    std::vector<FileNode>* into;
    fs::path folder;
    // The entries' `relative_path` is this, "/" and their name; nothing means the whole path.
    std::optional<std::string> relative_prefix;
    std::uint64_t depth;
};

// One kept entry before it is sorted into its list: the node and, for a directory, its path.
struct Listed {
    FileNode node;
    fs::path path;
};

std::vector<Listed> list_entries(const PendingFolder& job) {
    std::vector<Listed> listed;
    auto names = platform::fs::list_folder(job.folder);
    if (!names) return listed;
    listed.reserve(names->size());
    for (auto& name : *names) {
        // Skipped before any query, so a skipped folder costs only its line in the listing.
        if (is_skipped(name.text)) continue;
        Listed entry;
        entry.path = job.folder / name.native;
        auto& node = entry.node;
        const auto info = platform::fs::query_entry(entry.path);
        node.is_directory = info.is_directory;
        node.path = platform::fs::path_text_forward(entry.path);
        if (!job.relative_prefix) {
            node.relative_path = node.path;
        } else if (job.relative_prefix->empty()) {
            node.relative_path = name.text;
        } else {
            node.relative_path = *job.relative_prefix + "/" + name.text;
        }
        if (info.is_directory) {
            node.children.emplace();
        } else {
            node.size_bytes = info.size_bytes;
            node.extension = extension_of(name.native);
        }
        node.name = std::move(name.text);
        listed.push_back(std::move(entry));
    }
    std::ranges::stable_sort(listed, node_before, &Listed::node);
    return listed;
}

// Takes `list` apart without allocating and without recursion: always the last node of the
// deepest last list first, so that each node dies childless. Each node costs a walk from the top,
// so this serves only when memory for the quick way cannot be had.
void take_apart_in_place(std::vector<FileNode>& list) noexcept {
    while (!list.empty()) {
        auto* deepest = &list;
        while (deepest->back().children && !deepest->back().children->empty()) {
            deepest = &*deepest->back().children;
        }
        deepest->pop_back();
    }
}

}  // namespace

FileNode::~FileNode() {
    if (!children || children->empty()) return;
    // Take each list out of its node before the node dies, so no destructor ever meets a
    // non-empty list: depth costs heap, not stack.
    std::vector<std::vector<FileNode>> pending;
    try {
        pending.push_back(std::move(*children));
        while (!pending.empty()) {
            auto list = std::move(pending.back());
            pending.pop_back();
            for (auto& node : list) {
                if (node.children && !node.children->empty())
                    pending.push_back(std::move(*node.children));
            }
        }
    } catch (...) {
        // No memory for the lists still to do: what is left is taken apart where it stands.
        take_apart_in_place(*children);
        for (auto& list : pending)
            take_apart_in_place(list);
    }
}

void FileNode::to_json(json::Writer& w) const {
    // Writes a node up to its children and answers the list still to be written, if any.
    auto write_head = [&w](const FileNode& node) -> const std::vector<FileNode>* {
        w.begin_object();
        json::write_member(w, "name", node.name);
        json::write_member(w, "path", node.path);
        json::write_member(w, "relative_path", node.relative_path);
        json::write_member(w, "is_directory", node.is_directory);
        json::write_member(w, "size_bytes", node.size_bytes);
        json::write_member(w, "extension", node.extension);
        w.key("children");
        if (!node.children) {
            w.null();
            w.end_object();
            return nullptr;
        }
        w.begin_array();
        return &*node.children;
    };
    struct OpenList {
        const std::vector<FileNode>* list;
        std::size_t next;
    };
    std::vector<OpenList> open;
    if (const auto* list = write_head(*this)) open.push_back({list, 0});
    while (!open.empty()) {
        auto& top = open.back();
        if (top.next == top.list->size()) {
            w.end_array();
            w.end_object();
            open.pop_back();
            continue;
        }
        const auto& node = (*top.list)[top.next++];
        if (const auto* list = write_head(node)) open.push_back({list, 0});
    }
}

std::size_t json_size_estimate(const std::vector<FileNode>& tree) {
    // Every key, quote, comma and bracket of one node with a null size, extension and children,
    // plus room for a size's digits.
    constexpr std::size_t kNodeOverhead =
        sizeof(R"({"name":"","path":"","relative_path":"","is_directory":false,)"
               R"("size_bytes":null,"extension":null,"children":null},)") +
        20;
    std::size_t estimate = 2;
    std::vector<const std::vector<FileNode>*> lists{&tree};
    while (!lists.empty()) {
        const auto* list = lists.back();
        lists.pop_back();
        for (const auto& node : *list) {
            estimate += kNodeOverhead + node.name.size() + node.path.size() +
                        node.relative_path.size() + (node.extension ? node.extension->size() : 0);
            if (node.children) lists.push_back(&*node.children);
        }
    }
    return estimate;
}

std::string tree_json(const std::vector<FileNode>& tree) {
    return json::to_compact(tree);
}

std::vector<FileNode> build_file_tree(const fs::path& folder, const fs::path& root,
                                      std::uint64_t depth, std::uint64_t max_depth) {
    std::vector<FileNode> result;
    // Every list is complete and sorted before any of its folders is listed, so the pointers
    // kept here stay valid until the walk ends.
    std::vector<PendingFolder> pending;
    pending.push_back({&result, folder, relative_text(folder, root), depth});
    while (!pending.empty()) {
        auto job = std::move(pending.back());
        pending.pop_back();
        if (job.depth > max_depth) continue;
        auto listed = list_entries(job);
        auto& into = *job.into;
        into.reserve(listed.size());
        for (auto& entry : listed)
            into.push_back(std::move(entry.node));
        for (std::size_t i = 0; i < into.size(); ++i) {
            if (!into[i].is_directory || job.depth >= max_depth) continue;
            std::optional<std::string> prefix;
            if (job.relative_prefix) prefix = into[i].relative_path;
            pending.push_back(
                {&*into[i].children, std::move(listed[i].path), std::move(prefix), job.depth + 1});
        }
    }
    return result;
}

Result<std::vector<FileNode>> list_project_tree(std::string_view root_dir,
                                                std::uint64_t max_depth) {
    auto root = project_base_dir(root_dir);
    if (!root) return fail(std::move(root.error()));
    // The system would list the root cut short at the NUL: a folder that was not asked for.
    if (platform::fs::holds_nul(*root)) return std::vector<FileNode>{};
    return build_file_tree(*root, *root, 1, std::max<std::uint64_t>(max_depth, 1));
}

}  // namespace kestrawind::project
