// sms_track_gen: writes a synthetic spectral analysis file for tests and experiments.
// Usage: sms_track_gen OUTPUT [REGIONS [FRAMES_PER_REGION]]
#include <cstdio>
#include <cstdlib>

#include "sms/sms_frame.h"
#include "track_generator.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT [REGIONS [FRAMES_PER_REGION]]\n", argv[0]);
    return 2;
  }
  TrackGenOptions options;
  // atoi gives 0 for text that is not a number, so the range check below rejects it.
  if (argc > 2) options.regions = std::atoi(argv[2]);
  if (argc > 3) options.framesPerRegion = std::atoi(argv[3]);
  // A usage or range error exits with 2, which is kept apart from the write failure that exits
  // with 1.
  if (options.regions < 1 || options.regions > 1000 || options.framesPerRegion < 1 || options.framesPerRegion > 100000) {
    std::fprintf(stderr, "%s: counts out of range\n", argv[0]);
    return 2;
  }
  RegisterSMSChunkClasses();
  const std::uint32_t status = WriteSyntheticTrackFile(argv[1], options);
  if (status != 0) {
    std::fprintf(stderr, "%s: cannot write %s (status %u)\n", argv[0], argv[1], status);
    return 1;
  }
  return 0;
}
