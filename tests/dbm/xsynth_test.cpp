// Cross-synthesis: Base64 (RFC 4648 vectors), the scrambled subkey names, and the groups,
// pairs and partner lists built from an installation.
#include <array>
#include <random>

#include "dbm/xsynth_codec.h"
#include "dbm_test_env.h"
#include "dbmkit/xsynth_encoder.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

TEST(XSynthCodec, Base64MatchesRfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  // Each vector is checked both ways, encoding the plain text and decoding the encoded form.
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(dbmkit::EncodeBase64(plain), encoded) << plain;
    EXPECT_EQ(DecodeBase64(encoded), plain) << encoded;
  }
  // Decoding stops at the first character outside the alphabet; leftover bits are dropped.
  EXPECT_EQ(DecodeBase64("Zm9v!Zm9v"), "foo");
  // The trailing Y carries only 6 bits, less than a byte, so decoding yields just the first three
  // bytes.
  EXPECT_EQ(DecodeBase64("Zm9vY"), "foo");
  // The last two alphabet symbols are values 62 and 63; bits 111110 111111 111110 111111 regroup
  // into bytes 0xfb, 0xff and 0xbf.
  EXPECT_EQ(DecodeBase64("+/+/"), std::string("\xfb\xff\xbf", 3));
}

TEST(XSynthCodec, SubkeyNamesRoundTripAndDamageIsRefused) {
  // Cases cover an empty third field, one-character fields and multi-byte UTF-8 text.
  const std::array<const char*, 3> fields[] = {
      {"ARIA", "Group", ""}, {"A", "G", "extra"}, {"\xE3\x81\x82", "\xE7\xB5\x84", "x"}};
  for (const auto& f : fields) {
    std::array<platform::wstring, 3> out;
    // Each triple is encoded to a subkey name, decoded to UTF-16 and converted back to UTF-8 for
    // comparison.
    ASSERT_TRUE(DecodeXSynthValue(dbmkit::EncodeXSynthSubkeyName(f[0], f[1], f[2]), &out));
    EXPECT_EQ(platform::Utf16ToUtf8Lenient(out[0]), f[0]);
    EXPECT_EQ(platform::Utf16ToUtf8Lenient(out[1]), f[1]);
    EXPECT_EQ(platform::Utf16ToUtf8Lenient(out[2]), f[2]);
  }
  std::array<std::string, 3> narrow;
  const std::string good = dbmkit::ScrambleXSynthFields("ARIA", "Group", "");
  EXPECT_TRUE(UnscrambleXSynthBytes(good, &narrow));
  // Any single flipped bit breaks the checksum or the magic.
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    // XOR with 0x10 flips one bit of one byte, at each position in turn.
    bad[i] = static_cast<char>(bad[i] ^ 0x10);
    EXPECT_FALSE(UnscrambleXSynthBytes(bad, &narrow)) << i;
  }
  // Every strict prefix, the empty one included, is refused.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(UnscrambleXSynthBytes(good.substr(0, cut), &narrow)) << cut;
  }
  // An empty first or second field is refused, while the third may be empty, as the accepted good
  // value shows.
  EXPECT_FALSE(UnscrambleXSynthBytes(dbmkit::ScrambleXSynthFields("", "G", ""), &narrow));
  EXPECT_FALSE(UnscrambleXSynthBytes(dbmkit::ScrambleXSynthFields("A", "", ""), &narrow));
  // A fourth field (a third separator) is not a valid encoding.
  EXPECT_FALSE(UnscrambleXSynthBytes(dbmkit::ScrambleXSynthFields("A", "G", std::string("x\0y", 3)),
                                     &narrow));
  // Invalid UTF-8 in a field fails the decoding.
  std::array<platform::wstring, 3> wide;
  // A 0xFF byte cannot occur in valid UTF-8.
  EXPECT_FALSE(DecodeXSynthValue(dbmkit::EncodeXSynthSubkeyName("\xFF", "G"), &wide));
  // The fixed seed 11 makes the 500 names repeat on every run; each has up to 39 characters drawn
  // from the 64 Base64 symbols plus '='. The result is ignored: only a normal return is required.
  std::mt19937 random(11);
  for (int round = 0; round < 500; ++round) {
    std::string name(random() % 40, 'A');
    for (char& c : name) c = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="[random() % 65];
    DecodeXSynthValue(name, &wide);
  }
}

// A null list yields an empty vector, so a missing list and an empty one compare alike.
std::vector<std::string> Strings(IStringList* list) {
  std::vector<std::string> out;
  for (std::uint32_t i = 0; list != nullptr && i < list->GetCount(); ++i) {
    out.push_back(Utf8(list->GetString(i)));
  }
  return out;
}

TEST_F(DbmTest, GroupsKeepInstalledMembersAndAnswerPairsAndPartners) {
  for (const char* id : {"A", "B", "C", "D"}) Install(Library(id));
  InstallExpLib();
  dbmkit::AddXSynthGroup("G1", {"A", "B"});
  dbmkit::AddXSynthGroup("G2", {"B", "C"});
  dbmkit::AddXSynthMember("G2", "C");           // the same pair twice adds the member once
  dbmkit::AddXSynthGroup("Gone", {"X", "Y"});   // no installed member: the group disappears
  dbmkit::AddXSynthGroup("Solo", {"D", "Z"});   // one installed member stays alone
  // An undecodable subkey under the X-SYNTH key is ignored, as the group count of 3 below shows.
  dbmkit::FillHive({dbmkit::Key(0, "SOFTWARE\\Wow6432Node\\CANTAVIS4\\COMMON\\X-SYNTH\\garbage")});
  ASSERT_EQ(Init(), 0u);
  Dbm2Holder dbm(DbmCreateDBM2());
  IXSynthGroupIter* it = dbm->CreateXSynthGroupIterator();
  ASSERT_NE(it, nullptr);
  std::map<std::string, std::vector<std::string>> groups;
  while (it->HasNext()) {
    IXSynthGroup* g = it->Next();
    // Members come in the enumeration order of their encoded names.
    std::vector<std::string> members = Strings(g->GetMemberList());
    std::sort(members.begin(), members.end());
    groups[Utf8(g->GetName())] = members;
  }
  it->Release();
  // Three groups remain, since Gone had no installed member and was dropped.
  EXPECT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups["G1"], (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(groups["G2"], (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(groups["Solo"], (std::vector<std::string>{"D"}));

  CDBMApp& app = CDBMApp::Instance();
  // Pairs are symmetric; a library is never its own partner, A and C share no group, Z is not
  // installed, and a null id gives 0.
  EXPECT_EQ(app.IsXSynthPair(u"A", u"B"), 1);
  EXPECT_EQ(app.IsXSynthPair(u"B", u"A"), 1);
  EXPECT_EQ(app.IsXSynthPair(u"A", u"A"), 0);
  EXPECT_EQ(app.IsXSynthPair(u"A", u"C"), 0);
  EXPECT_EQ(app.IsXSynthPair(u"D", u"Z"), 0);
  EXPECT_EQ(app.IsXSynthPair(nullptr, u"A"), 0);

  IStringList* first = dbm->GetXSynthPartnerList(u"B");
  // B belongs to G1 and G2, so its partners are A and C.
  EXPECT_EQ(Strings(first), (std::vector<std::string>{"A", "C"}));
  IStringList* second = dbm->GetXSynthPartnerList(u"A");
  // Both calls return the same object, refilled by the second call, so a caller has to read one
  // list before asking for the next.
  EXPECT_EQ(second, first);  // one list, refilled
  EXPECT_EQ(Strings(second), (std::vector<std::string>{"B"}));
  // D has no installed partner: the answer is an empty list, not null.
  EXPECT_TRUE(Strings(dbm->GetXSynthPartnerList(u"D")).empty());
  EXPECT_EQ(dbm->GetXSynthPartnerList(nullptr), nullptr);
  // A null id gives a null list and sets the invalid-parameter code.
  EXPECT_EQ(dbm->GetLastErrorCode(), kResultDbmInvalidParameter);
}

TEST_F(DbmTest, GroupOrderFollowsFirstAppearanceOfTheirNames) {
  for (const char* id : {"A", "B"}) Install(Library(id));
  InstallExpLib();
  // Subkeys enumerate in (case-insensitive) name order; the group order follows them.
  std::vector<std::pair<std::string, std::string>> names;
  for (const char* group : {"One", "Two", "Three"}) {
    // Each encoded name is paired with its group so that sorting the names predicts the group
    // order.
    names.push_back({dbmkit::EncodeXSynthSubkeyName("A", group), group});
    dbmkit::AddXSynthMember(group, "A");
  }
  // Case-insensitive comparison matches the subkey enumeration order noted above.
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    return platform::StrICmp(a.first, b.first) < 0;
  });
  ASSERT_EQ(Init(), 0u);
  Dbm2Holder dbm(DbmCreateDBM2());
  IXSynthGroupIter* it = dbm->CreateXSynthGroupIterator();
  // All three groups survive, each with member A.
  ASSERT_EQ(it->GetCount(), 3);
  for (const auto& [name, group] : names) EXPECT_EQ(Utf8(it->Next()->GetName()), group);
  it->Release();
}

}  // namespace
}  // namespace dbmtest
