// Articulation region segmentation, a database-building routine: for a recorded
// articulation part it marks, in each middle region of the part's spectral track, the
// steady range (the frames where the phoneme is held rather than changing), from which
// the part's region table is made when the library is indexed (voicedb/db_part.h).
//
// Inputs: the phoneme list of the part (the "ART " ancestors' phonemes, farthest first,
// then the parent unit's id; [A, B] for a part under "ART " A and unit B), the phonetic
// dictionary with its classes, and the track's frames numbered across all regions.
// Region j (1 .. R-2) sings phoneme list[j - 1]; region 0 and region R-1 only contribute
// frames. With c the track's spectral change per frame (CSMSGenericTrack::
// ComputeSpectralChange), w the frames in 40 ms (trunc(0.04 / hop + 0.5)) and a region
// [s, e):
//   j - 1 odd (the region starts a phoneme): the steady range is [s, b) with b the frame
//     after the first i >= s + w (i < e, i + 1 < T) where c[i] and c[i + 1] are below 500
//     (b = e when there is none); "Silence", "UnvoicedPlosives" and "UnvoicedAffricates"
//     end it at min(s + 5, e - 1).
//   j - 1 even (the region ends a phoneme): the steady range is [a, e) with a the first i
//     from e - w downwards (i >= s, i >= 1) where c[i] and c[i - 1] are below 500 (a = s
//     when there is none); then "Silence", "UnvoicedFricatives", "Whisper" and
//     "UnvoicedAffricates" take a = max(s, e - w); the unvoiced fricatives, whisper,
//     unvoiced plosives and affricates take a = max(s, m - 1) with m the first frame of
//     [s, max(s, e - 4)) with the largest analysis value at bytes 24-27 (frames without an
//     analysis block are passed over); plosives (unvoiced, else voiced) and the diphthongs
//     "aI", "eI", "@U", "OI", "aU", "I@", "e@", "U@", "O@", "Q@" take a = s.
// The region stores (a - s, b - s) as its steady range (block 24's two values) and sets
// its steady-range bit (presence bit 5).
//
// Left alone: a track with fewer than 3 regions or fewer than 2 frames (no change can be
// measured), a hop that is not a positive finite number, a region without frames or
// without a phoneme in the list, and a region whose spectral change holds a value that is
// not finite (a frame with broken analysis data).
//
// Thread safety: none; the part, track and dictionary belong to the caller's thread.
#pragma once

#include <cstdint>
#include <vector>

class CChunk;
class CPhoneticDictionary;
class CSMSGenericTrack;

// Frames in a 40 ms window for a frame period of `hop` seconds; -1 for an unusable hop.
std::int32_t SegmentationWindow(double hop);

// The phoneme list of an articulation part (see above); false when the part has no unit
// parent.
bool ArticulationPhonemeList(const CChunk& part, std::vector<std::int32_t>* list);
// The phonetic dictionary of the singer at the root of the chunk's tree, or null.
const CPhoneticDictionary* RootDictionary(const CChunk& chunk);

// Marks the steady ranges of the track's middle regions for the given phoneme list.
// Returns the number of regions marked.
std::int32_t SegmentTrackRegions(CSMSGenericTrack& track, const std::vector<std::int32_t>& phonemes,
                                 const CPhoneticDictionary& dictionary);
// The same for an articulation part in its tree (phonemes from its ancestors, dictionary
// from its singer). -1 when the part has no unit parent or the tree no singer dictionary.
std::int32_t SegmentArticulationPart(const CChunk& part, CSMSGenericTrack& track);
