#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "platform/result.hpp"

namespace kestrawind::workspace {

// The key-value vault in memory: one text value per text key, compared byte for byte.
using Vault = std::map<std::string, std::string, std::less<>>;

// What the vault file holds, told apart so that a set never drops members it could not read.
struct VaultMissing {};
struct VaultUnusable {
    std::string reason;
};
using VaultContent = std::variant<VaultMissing, Vault, VaultUnusable>;

// HOME/.kestrawind/.vault.bin, or nothing without a home folder.
Result<std::filesystem::path> vault_path();

// Reads the vault file: missing (its metadata cannot be read), a usable vault, or unusable (it
// cannot be read, is not UTF-8, or is not one JSON object whose members are all strings).
// A folder at the path counts as missing: it holds no members to lose.
VaultContent read_vault(const std::filesystem::path& path);

// The lenient load both commands share: whatever cannot be used is an empty vault.
Vault load_vault(const std::filesystem::path& path);

// The vault parsed from JSON text; the last of repeated keys wins. Fails on anything that is not
// one object of strings (a byte-order mark included).
Result<Vault> parse_vault(std::string_view text);

// The vault as compact JSON, the file's whole content.
std::string vault_text(const Vault& vault);

// Stores `value` under `key`, leaving the file owner-only (0600 on POSIX) whatever its mode was.
// The per-user folder is never created: without it the write fails with the system's error. An
// unusable vault file is left as it is and the set fails. Sets and gets take turns across threads
// and processes, so no set loses another's key.
Result<bool> secure_vault_set(std::string_view key, std::string_view value);

// The value under `key`, or the empty text when there is none or the vault cannot be read.
Result<std::string> secure_vault_get(std::string_view key);

}  // namespace kestrawind::workspace
