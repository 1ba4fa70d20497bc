// Writes the synthetic singer and the expression library as voice libraries the engine
// reads: "<directory>/<folder>.ddi", "<directory>/<folder>.ddb" and the folder
// "<directory>/<folder>/" with "singer.inf" and "epr_templates.txt". The output is the
// same byte for byte on every run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CDBSinger;
class CPhoneticDictionary;

namespace voicelib {

// The synthetic dictionary: Sil, a, i, k, s, m with their classes.
std::unique_ptr<CPhoneticDictionary> MakeDictionary();

// The trees in memory (not yet written), named after directory and folder.
std::unique_ptr<CDBSinger> BuildSyntheticSinger(const std::string& directory, const std::string& folder);
std::unique_ptr<CDBSinger> BuildExpressionSinger(const std::string& directory, const std::string& folder);
// The second voice (SecondVoiceUnits, same dictionary, no growl, no timbre frames).
std::unique_ptr<CDBSinger> BuildSecondSinger(const std::string& directory, const std::string& folder);

// Build and write; 0 or the failing status.
std::uint32_t WriteSyntheticSinger(const std::string& directory, const std::string& folder);
std::uint32_t WriteExpressionLibrary(const std::string& directory, const std::string& folder);
std::uint32_t WriteSecondSinger(const std::string& directory, const std::string& folder);

// Where the installation puts things below its root folder.
inline constexpr char kVoiceLibraryId[] = "SYNTH1";
inline constexpr char kSecondVoiceLibraryId[] = "SYNTH2";
inline constexpr char kVoiceFileBase[] = "voice";
inline constexpr char kExpressionFileBase[] = "exp";
std::string VoicesFolder(const std::string& root);            // <root>/voices
std::string VoiceLibraryFolder(const std::string& root);      // <root>/voices/SYNTH1
std::string SecondVoiceLibraryFolder(const std::string& root);  // <root>/voices/SYNTH2
std::string ExpressionLibraryFolder(const std::string& root); // <root>/expdbdir/vexp1

}  // namespace voicelib
