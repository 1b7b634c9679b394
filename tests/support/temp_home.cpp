/*
 * Test fixtures for files and the environment. TempDir makes a uniquely named folder under the
 * system's temporary folder, and ScopedEnv saves and restores one variable through
 * set_environment. TempHome combines them so that HOME and the XDG folders point inside a fresh
 * folder. Free functions write, read, wait for and split text files.
 */
#include "support/temp_home.hpp"

#include "support/environment.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrawind::testing {

TempDir::TempDir() {
    std::random_device random;
    auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // create_directory returns false when the name is taken, so a clash draws another random
        // number, up to 100 tries.
        auto candidate = base / ("kestrawind-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave folders without write permission behind.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // An unset variable leaves old_ empty, so the destructor removes the variable again rather
    // than setting it empty.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    set_environment(name_, value);
}

ScopedEnv::~ScopedEnv() {
    set_environment(name_, old_);
}

// dir_ is declared first, so it exists before the variables name it, and the variables are
// restored before the folder is removed.
TempHome::TempHome()
    : home_("HOME", dir_.path().string()),
      config_("XDG_CONFIG_HOME", (dir_.path() / ".config").string()),
      data_("XDG_DATA_HOME", (dir_.path() / ".local/share").string()),
      cache_("XDG_CACHE_HOME", (dir_.path() / ".cache").string()) {
    redirect_profile(dir_.path());
}

TempHome::~TempHome() {
    redirect_profile(std::nullopt);
}

void write_file(const std::filesystem::path& path, const std::string& content) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string wait_for_file(const std::filesystem::path& path) {
    // 2000 checks 10 ms apart: twenty seconds at most.
    for (int i = 0; i < 2000 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(path) ? read_file(path) : std::string("(never written)");
}

void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    write_file(path, text);
}

// Example: the text a, line feed, line feed, b, line feed gives "a", "" and "b"; empty text gives
// no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace kestrawind::testing
