// Links the dictionary image made at build time into the read-only data.
#include "builtin_dictionary.h"

#include "eng_dictionary_image.h"  // generated: the image's size and checksum

// The image file itself, placed between two hidden symbols.
asm(".section .rodata.osmira_eng_dictionary,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl osmira_eng_dictionary_image\n"
    ".hidden osmira_eng_dictionary_image\n"
    "osmira_eng_dictionary_image:\n"
    ".incbin \"" OSMIRA_ENG_IMAGE_FILE "\"\n"
    ".globl osmira_eng_dictionary_image_end\n"
    ".hidden osmira_eng_dictionary_image_end\n"
    "osmira_eng_dictionary_image_end:\n"
    ".previous\n");

extern "C" const unsigned char osmira_eng_dictionary_image[];
extern "C" const unsigned char osmira_eng_dictionary_image_end[];

namespace r2er::eng {

const unsigned char* BuiltInImage() { return osmira_eng_dictionary_image; }

std::size_t BuiltInImageBytes() {
  static_assert(OSMIRA_ENG_IMAGE_BYTES > 0);
  return static_cast<std::size_t>(osmira_eng_dictionary_image_end - osmira_eng_dictionary_image);
}

}  // namespace r2er::eng
