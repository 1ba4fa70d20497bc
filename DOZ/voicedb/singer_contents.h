// What a singer's tree, as read from its index file, must hold before the engine sings
// with it. Reading only checks that the index parses; a damaged name or a zeroed stretch
// of the index can still parse into a tree that lacks whole branches, which the engine's
// EnsureTimbreAndVoice would then fill with empty ones, and the library would sing
// silence. The check runs between CDBSinger::Read and EnsureTimbreAndVoice.
//
// Every library: the phonetic dictionary holds phonemes, and the root holds the trees
// "timbre" (CDBTimbre; it may be empty: the expression library's model stands in) and
// "voice" (CDBVoice).
// A voice library also: "voice" / "stationary" / "normal" (the held phonemes) and
// "voice" / "articulation" (the transitions) each hold at least one unit with a recorded
// part. The other kinds (note attacks, releases, note-to-note, vibrato, voice quality)
// are optional: a note sings without them.
// The expression library also: "voice" / "vibrato" holds at least one unit with a recorded
// part (its vibrato presets sing those).
//
// Thread safety: reads the tree only; call while no other thread changes it.
#pragma once

#include <string>

class CDBSinger;

enum class SingerRole { kVoiceLibrary, kExpressionLibrary };

// Empty when the tree holds what `role` needs; else what it lacks, as a phrase that
// follows the index file's path ("holds no \"voice\" tree").
std::string FindMissingContents(const CDBSinger& singer, SingerRole role);
