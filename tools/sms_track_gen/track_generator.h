// Writes a synthetic spectral analysis file ("SMS2"): one track set of kind 1 holding one
// generic track whose regions are runs of frames made from a harmonic series shaped by
// three known formants. Everything is computed here; no outside data is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CSMSCollection;

struct TrackGenOptions {
  std::int32_t regions = 3;
  std::int32_t framesPerRegion = 24;
  float basePitch = 220.0f;   // Hz, rises by a few cents per frame
  bool frameListsInRegions = true;  // regions also carry their frame lists
};

// The formant model of the generator: level (dB) at a frequency.
double SyntheticFormantLevel(double frequency);

// Builds the collection in memory.
std::unique_ptr<CSMSCollection> BuildSyntheticCollection(const TrackGenOptions& options);

// Builds it and saves it at path; 0 on success, else the save status.
std::uint32_t WriteSyntheticTrackFile(const std::string& path, const TrackGenOptions& options);
