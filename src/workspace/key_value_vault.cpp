#include "workspace/key_value_vault.hpp"

#include <simdjson.h>

#include <mutex>
#include <system_error>

#include "platform/fs/fs.hpp"
#include "platform/json/writer.hpp"

namespace kestrawind::workspace {

namespace fs = platform::fs;

namespace {

constexpr std::string_view kNoHome = "Failed to find home directory";
constexpr std::string_view kUnusable =
    "The vault file was left unchanged because it cannot be used: ";
constexpr std::string_view kNotObjectOfStrings = "it is not a JSON object of strings";
// The file holds secrets in a format that must stay plain JSON: only its owner may read it.
constexpr unsigned kVaultMode = 0600;

// The vault held for a read or a read-modify-write: first among this process's threads, then
// among every process of the user (each suite runs as its own process, all on this one file), so
// that no set loses another's key.
struct VaultHold {
    std::unique_lock<std::mutex> turn;
    fs::FileLock lock;
};

fs::FsResult<VaultHold> hold_vault(const std::filesystem::path& path) {
    static std::mutex mutex;
    std::unique_lock turn(mutex);
    auto lock = fs::lock_file(path);
    if (!lock) return std::unexpected(std::move(lock.error()));
    return VaultHold{std::move(turn), std::move(*lock)};
}

}  // namespace

Result<std::filesystem::path> vault_path() {
    auto home = fs::home_dir();
    if (!home) return fail(std::string(kNoHome));
    return *home / ".kestrawind" / ".vault.bin";
}

Result<Vault> parse_vault(std::string_view text) {
    simdjson::dom::parser parser;
    simdjson::padded_string padded(text);
    simdjson::dom::object object;
    // The parser rejects a byte-order mark, trailing content and invalid escapes itself.
    if (parser.parse(padded).get(object) != simdjson::SUCCESS) {
        return fail(std::string(kNotObjectOfStrings));
    }
    Vault vault;
    for (auto member : object) {
        std::string_view value;
        if (member.value.get(value) != simdjson::SUCCESS)
            return fail(std::string(kNotObjectOfStrings));
        vault.insert_or_assign(std::string(member.key), std::string(value));
    }
    return vault;
}

VaultContent read_vault(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || status.type() == std::filesystem::file_type::not_found ||
        status.type() == std::filesystem::file_type::directory) {
        return VaultMissing{};
    }
    auto text = fs::read_text_file(path);
    if (!text) return VaultUnusable{text.error().text()};
    auto vault = parse_vault(*text);
    if (!vault) return VaultUnusable{std::move(vault.error())};
    return std::move(*vault);
}

Vault load_vault(const std::filesystem::path& path) {
    auto content = read_vault(path);
    if (auto* vault = std::get_if<Vault>(&content)) return std::move(*vault);
    return {};
}

std::string vault_text(const Vault& vault) {
    platform::json::Writer w;
    w.begin_object();
    for (const auto& [key, value] : vault) {
        w.key(key);
        w.string(value);
    }
    w.end_object();
    return w.take();
}

Result<bool> secure_vault_set(std::string_view key, std::string_view value) {
    auto path = vault_path();
    if (!path) return fail(std::move(path.error()));
    // Without its folder the vault cannot be written either: the same error answers.
    auto held = hold_vault(*path);
    if (!held) return fail(held.error().text());
    auto content = read_vault(*path);
    if (auto* unusable = std::get_if<VaultUnusable>(&content)) {
        return fail(std::string(kUnusable) + unusable->reason);
    }
    Vault vault;
    if (auto* loaded = std::get_if<Vault>(&content)) vault = std::move(*loaded);
    vault.insert_or_assign(std::string(key), std::string(value));
    // A reader sees the old file or the new one, never a part, also when this process dies
    // half-way.
    if (auto written = fs::replace_file_atomically(*path, vault_text(vault), kVaultMode);
        !written) {
        return fail(written.error().text());
    }
    return true;
}

Result<std::string> secure_vault_get(std::string_view key) {
    auto path = vault_path();
    if (!path) return fail(std::move(path.error()));
    // Held also to read: on Windows a reader's open file would make a replace fail. Without it
    // (no per-user folder) there is no vault to read.
    auto held = hold_vault(*path);
    if (!held) return std::string();
    auto vault = load_vault(*path);
    auto found = vault.find(key);
    if (found == vault.end()) return std::string();
    return std::move(found->second);
}

}  // namespace kestrawind::workspace
