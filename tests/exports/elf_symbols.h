// Reads the defined, globally visible function and object names from the dynamic symbol
// table of a 64-bit ELF shared object, without loading it.
#pragma once

#include <set>
#include <string>

bool ReadExportedSymbols(const std::string& path, std::set<std::string>* names, std::string* error);
