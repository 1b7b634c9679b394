/*
 * Gives each test process its own registry subtree under the current user's hive, named after the
 * process id, with two subkeys that play the machine root and the user root. The subtree is
 * deleted before it is created, so keys left by an earlier process with the same id are gone, and
 * it is deleted again on destruction. Tests hand the root keys to the code under test and use put
 * to write string values under a channel's client-state path beneath either root.
 */
#pragma once

// Two private registry keys standing for the machine's and the user's, where a test registers
// runtimes as the runtime's installer would.

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace kestrawind::testing {

// Channel subkey names that put appends to the client-state path.
inline constexpr wchar_t kStableChannel[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t kBetaChannel[] = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
inline constexpr wchar_t kDevChannel[] = L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
inline constexpr wchar_t kCanaryChannel[] = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";

class PrivateRegistry {
  public:
    PrivateRegistry()
        : base_(L"Software\\KestrawindTests\\runtime-" + std::to_wstring(::GetCurrentProcessId())) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
        // Both keys are opened with the 32-bit registry view flag, and a failed creation shows up
        // as a test failure rather than an exception.
        roots_ = {create(HKEY_CURRENT_USER, base_ + L"\\machine"),
                  create(HKEY_CURRENT_USER, base_ + L"\\user")};
    }
    PrivateRegistry(const PrivateRegistry&) = delete;
    PrivateRegistry& operator=(const PrivateRegistry&) = delete;
    ~PrivateRegistry() {
        for (HKEY root : roots_)
            ::RegCloseKey(root);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, base_.c_str());
    }

    HKEY machine() const { return roots_[0]; }
    HKEY user() const { return roots_[1]; }
    // Machine first, as the search takes them.
    const std::array<HKEY, 2>& roots() const { return roots_; }

    // Sets `value_name` of the channel's key under `root`.
    static void put(HKEY root, const wchar_t* channel, const wchar_t* value_name,
                    const std::wstring& value) {
        // create makes any missing parent keys, so put needs no earlier setup. The size passed
        // counts the terminating null: a 3-character value is written as (3 + 1) * 2 = 8 bytes.
        HKEY key =
            create(root, std::wstring(L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\") + channel);
        EXPECT_EQ(::RegSetValueExW(key, value_name, 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
    }

  private:
    static HKEY create(HKEY parent, const std::wstring& path) {
        HKEY key = nullptr;
        EXPECT_EQ(::RegCreateKeyExW(parent, path.c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS | KEY_WOW64_32KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    std::wstring base_;
    std::array<HKEY, 2> roots_{};
};

}  // namespace kestrawind::testing
