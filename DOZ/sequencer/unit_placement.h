// Unit placement: one chosen database unit (a transition between two phonemes) placed on the
// control timeline for the frames its two halves were given. CSynSequencer::PlaceUnit appends
// one timeline note and writes, for every frame of it, which analysis frame of the recorded
// sample the frame plays (unit_placement.cpp). It runs during note rendering, without a
// lock; the note and frame records belong to the timeline, the unit record is copied.
#pragma once

#include <cstdint>

// The neighbours of a placed unit as its caller sees them: the time scales of its halves and,
// at each boundary, the recorded and allocated frames of the two halves that meet there (-1
// where there is no neighbour). A boundary is stretched when 0 < recorded < allocated.
struct SynJoinRecord {
  float leftScale = 1.0f;
  float rightScale = 1.0f;
  std::int32_t recordedLeft = -1;
  std::int32_t recordedRight = -1;
  std::int32_t allocatedLeft = -1;
  std::int32_t allocatedRight = -1;
};

namespace synseq {

// The smooth mirrored time warp of a stretched fricative pair: position x (0 <= x < allocated)
// of the allocated frames mapped into the recorded frames (recorded < allocated). Identity over
// the first quarter of the recording, the recorded centre at the allocated centre with zero
// slope, the second half the mirror image of the first.
double MirroredWarp(double x, double recorded, double allocated);

}  // namespace synseq
