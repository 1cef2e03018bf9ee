// SPDX-License-Identifier: GPL-3.0-or-later
// Crash-safe replacement of small text files, and writing one in place where
// its folder may not be written.
#pragma once

#include <cstddef>
#include <functional>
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

// Writes the new content to the descriptor; false when a write failed.
using ContentWriter = std::function<bool(int fd)>;

// Replaces the file at `path` with what `write` produces so that a crash, a
// kill or a full disk leaves either the old or the new content: writes a
// temporary file in the same folder, syncs it, renames it over `path` and
// syncs the folder. `keepFrom` (the old file's stat) gives the permission
// bits and owner to keep; for a new file the usual 0666 & ~umask applies. On
// failure the temporary file is removed and `path` is untouched. Temporary
// files that a killed replacement left behind are removed first.
bool ReplaceFileContents(const std::string& path, const ContentWriter& write,
                         const struct stat* keepFrom);

// A replacement killed between creating its temporary file and renaming it
// leaves the file behind; its process is gone, so nobody else will remove it.
// Removes those of the file at `path` whose process is gone.
void RemoveOrphanedTempFiles(const std::string& path);

// Writes all of `bytes` at the descriptor's offset; false on a failed write.
bool WriteAll(int fd, std::string_view bytes);

// Replaces bytes [from, oldSize) of the open file `fd` with `tail`, for a file
// whose folder may not be written. Room for a longer content is taken first;
// the new bytes are written and synced before the old length is cut, so the
// file is never shorter than either content. False on failure; a failure
// before any old byte was overwritten (a full disk) leaves the old content.
bool RewriteTailInPlace(int fd, std::size_t from, std::size_t oldSize, std::string_view tail);

} // namespace ondrava
