// The English built-in dictionary as linked into the module: an image of the indexed
// dictionary (see PronunciationDictionary::Image) in the module's read-only data, made at
// build time from data/cx_z2av4_ENG.dic. Using it maps pages; nothing is parsed or copied.
#pragma once

#include <cstddef>

namespace r2er::eng {

// The image's bytes (4-byte aligned, valid while the module is loaded).
const unsigned char* BuiltInImage();
std::size_t BuiltInImageBytes();

}  // namespace r2er::eng
