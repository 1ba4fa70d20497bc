// The Japanese tables: sizes, field limits, and the compile-time code page 932 encoding
// of their keys checked against the platform's converter.
#include <gtest/gtest.h>

#include <string>

#include "japanese_tables.h"
#include "platform/codepage.h"

namespace r2er::jpn {
namespace {

TEST(JapaneseTables, HoldTheirEntriesWithinTheirFields) {
  std::size_t digraphs = 0;
  for (const auto table : KanaDigraphTables()) {
    digraphs += table.size();
    for (const TableEntry& e : table) EXPECT_LE(e.phonemes.size(), 7u) << e.phonemes;
  }
  EXPECT_EQ(KanaDigraphTables().size(), 8u);
  EXPECT_EQ(digraphs, 357u);
  EXPECT_EQ(KanaPhonemeTable().size(), 243u);
  for (const TableEntry& e : KanaPhonemeTable()) EXPECT_LE(e.phonemes.size(), 7u);
  EXPECT_EQ(MoraicNasalTable().size(), 6u);
  EXPECT_EQ(KanaPairTable().size(), 16u);
}

TEST(JapaneseTables, KeyEncodingAgreesWithCodePage932) {
  const std::pair<char16_t, char16_t> ranges[] = {
      {0x20, 0x7E}, {0x3041, 0x3093}, {0x30A1, 0x30F6}, {0x30FC, 0x30FC}, {0xFF0D, 0xFF0D}};
  for (const auto& [first, last] : ranges) {
    for (char16_t c = first; c <= last; ++c) {
      std::string expected;
      ASSERT_TRUE(platform::WideToCodePage(932, std::u16string(1, c), &expected)) << int(c);
      const TableKey key = EncodeKey(std::u16string(1, c));
      EXPECT_EQ(std::string(key.view()), expected) << std::hex << int(c);
    }
  }
}

}  // namespace
}  // namespace r2er::jpn
