// Encodes cross-synthesis subkey names: the three fields (member id, group name, a third
// field) scrambled with the system's cipher and written as standard Base64 (RFC 4648, with
// padding). The inverse of the voice database manager's decoding.
#pragma once

#include <string>
#include <string_view>

namespace dbmkit {

// RFC 4648 Base64 with the standard alphabet and '=' padding.
std::string EncodeBase64(std::string_view bytes);

// The scrambled byte string of three UTF-8 fields.
std::string ScrambleXSynthFields(const std::string& member, const std::string& group,
                                 const std::string& third);

// The subkey name (UTF-8) for (member, group, third).
std::string EncodeXSynthSubkeyName(const std::string& member, const std::string& group,
                                   const std::string& third = "");

}  // namespace dbmkit
