// SPDX-License-Identifier: GPL-3.0-or-later
// Loads a Windows bitmap file, failing with the messages a user of the
// original program knows.
#pragma once

#include <QImage>

#include <string>

namespace ondrava {

// Missing or unreadable file, or no regular file (a folder, a FIFO, a device):
// EFOpenError "Cannot open file "<full path>". <reason>".
// Non-empty file shorter than a file header: EReadError "Stream read error".
// No "BM" signature, damaged data, or a file larger than any plausible
// bitmap: EInvalidGraphic "Bitmap image is not valid".
// An empty file gives an empty (null) image.
QImage LoadBitmapFile(const std::string& path);

// The path as the error message shows it: absolute, with "./" resolved.
std::string FullPath(const std::string& path);

} // namespace ondrava
