// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/profile/private_profile.h"

#include "platform/profile/file_replace.h"
#include "platform/profile/profile_text.h"
#include "platform/whole_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ondrava {
namespace {

std::string CutToBuffer(std::string text) {
    if (text.size() > kMaxProfileValueLength) text.resize(kMaxProfileValueLength);
    return text;
}

// Writing through a symbolic link must change the file it points to, not
// replace the link with a plain file.
std::optional<std::string> ResolveLink(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
    return std::string(resolved);
}

// The old file from its start, with the edit applied on the way.
bool CopyEdited(const RegularFile& old, const ProfileEdit& edit, int out) {
    if (::lseek(old.Descriptor(), 0, SEEK_SET) != 0) return false;
    bool inserted = false;
    const auto insertOnce = [&] {
        if (inserted) return true;
        inserted = true;
        return WriteAll(out, edit.insert);
    };
    std::size_t begin = 0;
    bool written = true;
    const int error = old.ReadChunks([&](std::string_view chunk) {
        const std::size_t end = begin + chunk.size();
        if (begin < edit.from) written = WriteAll(out, chunk.substr(0, edit.from - begin));
        if (written && end > edit.from) written = insertOnce();
        if (written && end > edit.to)
            written = WriteAll(out, chunk.substr(edit.to > begin ? edit.to - begin : 0));
        begin = end;
        return written;
    });
    return !error && written && insertOnce(); // an edit at the very end follows the last chunk
}

bool WriteInPlace(const RegularFile& file, const ProfileEdit& edit) {
    std::string tail = edit.insert;
    if (::lseek(file.Descriptor(), static_cast<off_t>(edit.to), SEEK_SET) < 0) return false;
    const int error = file.ReadChunks([&](std::string_view chunk) {
        tail.append(chunk);
        return true;
    });
    if (error) return false;
    const std::size_t oldSize = edit.to + (tail.size() - edit.insert.size());
    return RewriteTailInPlace(file.Descriptor(), edit.from, oldSize, tail);
}

bool WriteProfileFile(const std::string& section, const std::string& key, const std::string& value,
                      const std::string& path) {
    const auto target = ResolveLink(path);
    if (!target) return false;

    struct stat info {};
    const bool exists = ::stat(target->c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists && (!S_ISREG(info.st_mode) || !IsWritableLikeWindows(*target, info))) return false;

    const std::string folder = ParentFolder(*target);
    struct stat folderInfo {};
    const bool folderWritable =
        ::stat(folder.c_str(), &folderInfo) == 0 && IsWritableLikeWindows(folder, folderInfo);

    if (!exists) {
        if (!folderWritable) return false;
        const std::string content = WithValue("", section, key, value);
        return ReplaceFileContents(
            *target, [&](int fd) { return WriteAll(fd, content); }, nullptr);
    }

    // Where the folder may not be written, the file is changed in place, as
    // the profile functions do; it must then be opened for writing.
    const RegularFile old(*target, folderWritable ? O_RDONLY : O_RDWR);
    if (old.Error()) return false;
    EditPlanner planner(section, key, value);
    if (old.ReadChunks([&](std::string_view chunk) { return planner.Feed(chunk); }) != 0)
        return false;
    const ProfileEdit edit = planner.Finish();
    if (edit.changesNothing) {
        // A Save whose values already stand still clears what killed Saves left.
        if (folderWritable) RemoveOrphanedTempFiles(*target);
        return true;
    }
    if (!folderWritable) return WriteInPlace(old, edit);
    return ReplaceFileContents(
        *target, [&](int fd) { return CopyEdited(old, edit, fd); }, &old.Info());
}

} // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path) {
    try {
        if (!path.empty()) {
            // Read in chunks, and only as far as the value: a file of any
            // size costs little memory.
            const RegularFile file(path, O_RDONLY);
            if (!file.Error()) {
                ValueLookup lookup(section, key);
                const int error =
                    file.ReadChunks([&](std::string_view chunk) { return lookup.Feed(chunk); });
                auto value = lookup.Finish();
                if (!error && value) return CutToBuffer(std::move(*value));
            }
        }
        return CutToBuffer(defaultValue);
    } catch (const std::exception&) { // out of memory: behave as if nothing was found
        return {};
    }
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& path) {
    if (path.empty() || !IsStorableEntry(section, key, value)) return false;
    try {
        return WriteProfileFile(section, key, value, path);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace ondrava
