// Vector quantisation of a frame's analysis values against the five codebooks.
#include "sms/sms_frame.h"
#include "voicedb/codebook.h"

namespace {

// The input vector of codebook k taken from the analysis block (word indices).
double InputValue(const CSMSFrame& frame, int book, std::int32_t dimension) {
  switch (book) {
    case 0: return frame.AnalysisValue(91);   // value 0 of the first coefficient vector
    case 1: return frame.AnalysisValue(111);  // value 0 of the second coefficient vector
    case 2: return frame.AnalysisValue(92 + dimension);
    case 3: return frame.AnalysisValue(112 + dimension);
    default: return dimension == 0 ? frame.AnalysisValue(1) : frame.AnalysisValue(9);
  }
}

}  // namespace

std::uint32_t CSMSFrame::QuantiseToCodebooks(const CCodebook* codebooks, std::uint64_t releaseMask) {
  if (codebooks == nullptr) return 0;
  ReleaseGroups(FrameGroup(frame_group::kCodes), 0, 0);
  SMSFrameRequest request;
  request.mask = FrameGroup(frame_group::kCodes);
  request.codeCount = 5;
  if (Allocate(request, 1) != 0) return 1;
  for (int book = 0; book < CCodebook::kBookCount; ++book) {
    const std::int32_t d = codebooks->GetVectorLength(book);
    const std::int32_t n = codebooks->GetEntryCount(book);
    // Coefficient vectors have 19 values after value 0.
    const std::int32_t usable = (book == 2 || book == 3) ? std::min(d, 19) : d;
    std::int32_t code = -1;
    if (d >= 1 && n >= 1) {
      const double* divisors = codebooks->GetValues(book);
      double best = 3e38;
      for (std::int32_t e = 0; e < n; ++e) {
        const double* entry = codebooks->GetEntry(book, e);
        double distance = 0.0;
        for (std::int32_t j = 0; j < d; ++j) {
          double x = j < usable ? InputValue(*this, book, j) : 0.0;
          double diff = x - entry[j];
          distance += diff * diff / divisors[j];
        }
        if (distance < best) {
          best = distance;
          code = e;
        }
      }
    }
    codes[book] = code;
  }
  ReleaseGroups(releaseMask, 0, 0);
  return 0;
}
