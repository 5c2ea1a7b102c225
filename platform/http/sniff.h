#pragma once

#include <string_view>

namespace http {

// The content type of a body inferred from its first 512 bytes by the usual sniffing rules
// (HTML tags, XML, PDF, images, audio, video, fonts, archives, text); when none fits,
// "application/octet-stream".
std::string_view DetectContentType(std::string_view data);

}  // namespace http
