// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh, empty folder for each test, removed afterwards (even when a test
// left it or its files read-only).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ondrava::testing {

class TempFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ondrava-ini-XXXXXX").string();
        // mkdtemp replaces the X characters in place, which is why it gets the string's own
        // buffer. The folder is remembered only once it exists.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }

    void TearDown() override {
        std::error_code ignored;
        // Removing entries needs write and search permission on the folder that holds them, so the
        // owner's rights are put back first. Errors go into the code and do not throw, so a failed
        // clean-up does not fail the test.
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string PathOf(const std::string& name) const { return (folder_ / name).string(); }
    std::string IniPath() const { return PathOf("TORVEK.INI"); }
    const std::filesystem::path& Folder() const { return folder_; }

    static void WriteBytes(const std::string& path, const std::string& bytes) {
        // Binary mode keeps CR LF and NUL bytes as given. The stream closes on return, so the
        // bytes can be read back at once.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // A missing file gives the same empty string as an empty one.
    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; sorting lets tests compare against a fixed
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::filesystem::path folder_;
};

} // namespace ondrava::testing
