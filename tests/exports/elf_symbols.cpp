/*
 * Reads a file whole into memory, checks for a 64-bit ELF header and loads its section headers. It
 * then walks each dynamic symbol section and adds to the caller's set the name of every defined
 * symbol with global, weak or unique binding, default or protected visibility, and a function,
 * object, indirect function, TLS or untyped kind. Each header, section entry and symbol is read
 * through At, and names are added to whatever the set already holds.
 */
#include "elf_symbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Copies a T from the image at offset, or returns false when fewer than sizeof(T) bytes remain;
// testing offset first keeps size - offset from wrapping.
template <typename T>
bool At(const std::string& image, std::uint64_t offset, T* out) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
  std::memcpy(out, image.data() + offset, sizeof(T));
  return true;
}

}  // namespace

bool ReadExportedSymbols(const std::string& path, std::set<std::string>* names, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = "cannot open " + path;
    return false;
  }
  std::ostringstream s;
  s << f.rdbuf();
  const std::string image = s.str();
  Elf64_Ehdr eh;
  if (!At(image, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64) {
    *error = "not a 64-bit ELF file";
    return false;
  }
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  for (std::uint16_t i = 0; i < eh.e_shnum; ++i) {
    if (!At(image, eh.e_shoff + std::uint64_t(i) * eh.e_shentsize, &sections[i])) {
      *error = "truncated section table";
      return false;
    }
  }
  for (const Elf64_Shdr& sh : sections) {
    if (sh.sh_type != SHT_DYNSYM) continue;
    // Entries are stepped by sizeof(Elf64_Sym), so a section with another entry size is refused.
    if (sh.sh_link >= sections.size() || sh.sh_entsize != sizeof(Elf64_Sym)) {
      *error = "bad dynsym";
      return false;
    }
    const Elf64_Shdr& strtab = sections[sh.sh_link];
    for (std::uint64_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      if (!At(image, sh.sh_offset + off, &sym)) return false;
      const unsigned bind = ELF64_ST_BIND(sym.st_info);
      const unsigned type = ELF64_ST_TYPE(sym.st_info);
      const unsigned vis = ELF64_ST_VISIBILITY(sym.st_other);
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK &&
                                        bind != STB_GNU_UNIQUE))
        continue;
      if (vis != STV_DEFAULT && vis != STV_PROTECTED) continue;
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_GNU_IFUNC && type != STT_NOTYPE &&
          type != STT_TLS)
        continue;
      if (sym.st_name >= strtab.sh_size) continue;
      const char* name = image.data() + strtab.sh_offset + sym.st_name;
      // strnlen stops at the string table's end, so a name with no terminating NUL ends there.
      const std::size_t maxLen = strtab.sh_size - sym.st_name;
      names->insert(std::string(name, strnlen(name, maxLen)));
    }
  }
  return true;
}
