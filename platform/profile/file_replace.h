// Crash-safe replacement of small text files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace ondrava {

// The folder holding `path`: "." for a bare name, "/" for "/x" and "//x".
std::string ParentFolder(const std::string& path);

// Whether Windows would let us write here: the user has write access and the
// mode grants a write bit to someone. The second test matters when running as
// root, which the kernel lets write even to a file marked read-only.
bool IsWritableLikeWindows(const std::string& path, const struct stat& info);

// Replaces the file at `path` with `bytes` so that a crash, a kill or a full
// disk leaves either the old or the new content: writes a temporary file in
// the same folder, syncs it, renames it over `path` and syncs the folder.
// `keepFrom` (the old file's stat) gives the permission bits and owner to
// keep; for a new file the usual 0666 & ~umask applies. On failure the
// temporary file is removed and `path` is untouched.
bool ReplaceFileContents(const std::string& path, std::string_view bytes,
                         const struct stat* keepFrom);

} // namespace ondrava
