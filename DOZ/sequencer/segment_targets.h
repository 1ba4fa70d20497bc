// Segment targets and unit junctions: the natural and maximum length of every segment of a
// note plan from its recorded unit (scaled for the note's velocity and nucleus class), the
// re-split of stretched junctions between the two segments that meet there, and the removal
// of transitions between a phoneme and itself.
//
// SetSegmentTargets and SplitJunction are pure; CheckUnitJoins and MergeSustainedTransitions
// are sequencer members (they read the voice table and the unit power probe) and run during
// note rendering, without a lock. The plan is the caller's; nothing is allocated.
#pragma once

#include <cstdint>

#include "sequencer/syn_note_plan.h"

namespace synseq {

// Natural (segmentUsed), maximum (segmentAvailable) and extra (segmentSpare) frames of every
// segment of the plan from its unit's region table; the nucleus window scaled by
// NucleusClassWeight(base); then, from `segmentIndex` on (nothing when it is negative), the
// velocity scaling: velocity 0.5 keeps the lengths, 1 halves them, below 0.5 an even index
// lengthens up to 55 times at 0 and an odd index stretches only the junction after it
// towards a class target.
void SetSegmentTargets(SynNotePlan& plan, float base, std::int32_t segmentIndex, float velocity);

struct JunctionSplit {
  std::uint32_t tail = 0;
  std::uint32_t head = 0;
};
// Maps the recorded end of a junction's tail (t of R recorded frames) into the junction
// stretched to `total` frames with a smooth mirrored warp: {tail frames, head frames}, or
// {0, 0} when the junction is not stretched or the warp gives no usable split.
JunctionSplit SplitJunction(std::uint32_t tail, std::uint32_t total, std::uint32_t recorded);

}  // namespace synseq
