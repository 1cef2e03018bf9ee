#include "platform/profile/private_profile.h"

#include "platform/profile/file_replace.h"
#include "platform/profile/profile_text.h"
#include "platform/whole_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>
#include <sys/stat.h>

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
    if (::stat(folder.c_str(), &folderInfo) != 0 || !IsWritableLikeWindows(folder, folderInfo))
        return false;

    std::string old;
    if (exists) {
        WholeFile file = ReadWholeFile(*target);
        if (file.error) return false;
        old = std::move(file.bytes);
    }
    const std::string updated = WithValue(old, section, key, value);
    if (exists && updated == old) return true;
    return ReplaceFileContents(*target, updated, exists ? &info : nullptr);
}

} // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& path) {
    try {
        if (!path.empty()) {
            const WholeFile file = ReadWholeFile(path);
            if (!file.error) {
                if (auto value = FindValue(file.bytes, section, key))
                    return CutToBuffer(std::move(*value));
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
