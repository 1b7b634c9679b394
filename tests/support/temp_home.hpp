#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrawind::testing {

// A fresh temporary folder, removed at the end of the test.
class TempDir {
  public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Sets an environment variable for the life of the object, restoring the old value after.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// A temporary HOME (and XDG folders inside it) for one test. On Windows, where the profile folder
// does not follow HOME, it is redirected inside this process too, and the headless driver takes
// HOME as its profile folder.
class TempHome {
  public:
    TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
    ~TempHome();
    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    TempDir dir_;
    ScopedEnv home_;
    ScopedEnv config_;
    ScopedEnv data_;
    ScopedEnv cache_;
};

// Writes `content` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& content);

// Writes each of `lines` to `path` followed by a line feed, creating parent folders.
void write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines);

// `text` split at line feeds; a final line feed ends the last line.
std::vector<std::string> split_lines(const std::string& text);

// The whole content of `path`.
std::string read_file(const std::filesystem::path& path);

// The content of `path` once it exists (a file that a started program writes last), waiting up
// to twenty seconds for it (a program started under wine may take a while); "(never written)"
// when it does not come.
std::string wait_for_file(const std::filesystem::path& path);

}  // namespace kestrawind::testing
