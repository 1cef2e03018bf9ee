// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/jpeg/jpeg_decode.h"

#include "platform/exceptions.h"

#include <csetjmp>
#include <cstdio>
#include <string>

#include <jpeglib.h>

namespace ondrava {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return; it jumps back into DecodeJpeg, which cleans up and throws.
struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void ExitWithMessage(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (such as a damaged but readable stream) are not errors here.
extern "C" void IgnoreMessage(j_common_ptr, int) {}

} // namespace

RgbPicture DecodeJpeg(std::span<const std::uint8_t> data) {
    if (data.empty()) throw EJPEG("JPEG error #42"); // libjpeg's "Empty input file"
    // Everything with a destructor lives outside the setjmp region.
    RgbPicture picture;
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = ExitWithMessage;
    errors.pub.emit_message = IgnoreMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        throw EJPEG(std::string(errors.message));
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    picture.width = static_cast<int>(info.output_width);
    picture.height = static_cast<int>(info.output_height);
    const std::size_t stride = static_cast<std::size_t>(info.output_width) * 3;
    picture.pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

} // namespace ondrava
