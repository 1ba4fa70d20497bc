/*
 * Builds, for each vowel of the singer's phonetic dictionary, a grid of spectral level curves
 * indexed by the timbre model's pitch and dynamics keys. Construction collects and sorts each
 * vowel's axes, then fills each cell with a copied magnitude envelope or a curve averaged from the
 * frame's sinusoids; a failing vowel stops construction and sets flag_. Find picks the cell at or
 * below a point, plus neighbours with bilinear weights, and Level evaluates them. Difference
 * subtracts the level at the unit's recorded keys from the level at the target keys and blends two
 * phonemes' differences along the note. ApplyPitchTimbre corrects voiced frames and stores its
 * choices in a TimbreCorrectionState, which ApplyPitchTimbreUnvoiced reuses to scale the bands of
 * unvoiced frames.
 */
#include "voice/syn_timbre_model.h"

#include <algorithm>
#include <cmath>

#include "sms/envelope.h"
#include "sms/sms_frame.h"
#include "timeline/syn_timeline_records.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_timbre.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

namespace {

constexpr float kNoDynamics = 10000.0f;

// Adds `value` to `axis` unless a value already on it lies closer than `tolerance`.
void JoinAxis(std::vector<float>& axis, float value, float tolerance) {
  // Keys that differ by less than the tolerance count as one value, and the first one seen is
  // kept.
  for (float v : axis) {
    if (std::fabs(v - value) < tolerance) return;
  }
  axis.push_back(value);
}

// Index of the axis value nearest to `value`; ties go to the later value.
std::int32_t Nearest(const std::vector<float>& axis, float value) {
  std::int32_t best = 0;
  float bestDistance = FLT_MAX;
  for (std::size_t i = 0; i < axis.size(); ++i) {
    const float d = std::fabs(axis[i] - value);
    // The <= comparison sends ties to the later index.
    if (d <= bestDistance) {
      bestDistance = d;
      best = static_cast<std::int32_t>(i);
    }
  }
  return best;
}

// The last index with value >= axis[i]; 0 when none.
std::int32_t LastNotAbove(const std::vector<float>& axis, float value) {
  std::int32_t i = 0;
  for (std::size_t k = 0; k < axis.size(); ++k) {
    if (value >= axis[k]) i = static_cast<std::int32_t>(k);
  }
  return i;
}

float CentsToHzOrZero(float cents) {
  // -FLT_MAX marks "no pitch". It gives 0 Hz, which starts the unvoiced walk at bin 0.
  if (cents == -FLT_MAX || !std::isfinite(cents)) return 0.0f;
  return static_cast<float>(440.0 * std::pow(2.0, cents / 1200.0));
}

}  // namespace

const CSynTimbreModel::Cell* CSynTimbreModel::Entry::At(std::int32_t i, std::int32_t j) const {
  const auto np = static_cast<std::int32_t>(pitchAxis.size());
  const auto nd = static_cast<std::int32_t>(dynamicsAxis.size());
  if (i < 0 || j < 0 || i >= np || j >= nd) return nullptr;
  // Cells are stored row-major, with pitch rows and dynamics columns; a cell without a curve
  // counts as absent.
  const Cell& c = cells[static_cast<std::size_t>(i * nd + j)];
  return c.curve ? &c : nullptr;
}

CSynTimbreModel::CSynTimbreModel(const CDBSinger* singer, bool single) : singer_(singer) {
  flag_ = single;
  if (singer_ == nullptr) return;
  // Falls back to 44100 when the singer reports no positive rate.
  rate_ = singer_->GetSamplingRate() > 0.0f ? singer_->GetSamplingRate() : 44100.0f;
  nyquist_ = rate_ / 2.0f;
  const CPhoneticDictionary* dictionary = singer_->GetDictionary();
  const CPhoneticUnitGroup* group = dictionary ? dictionary->GetUnitGroup() : nullptr;
  // Only vowel phonemes get entries; without a "Vowels" class the model stays empty.
  const std::int32_t vowels = group ? group->FindClass("Vowels") : -1;
  if (vowels < 0) return;
  std::int32_t count = group->GetMemberCount(vowels);
  // In single mode, at most one entry is built.
  if (single) count = std::min(count, 1);
  entries_.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (std::int32_t m = 0; m < count; ++m) {
    Entry entry;
    entry.phoneme = group->GetMemberId(vowels, m);
    // A vowel without a usable model stops construction: earlier entries are kept, later vowels
    // get none, and flag_ is set.
    if (!BuildEntry(entry)) {
      flag_ = true;
      return;
    }
    entries_.push_back(std::move(entry));
  }
}

CSynTimbreModel::~CSynTimbreModel() = default;

bool CSynTimbreModel::BuildEntry(Entry& entry) {
  const CDBTimbre* timbre = singer_->GetTimbre();
  const CDBTimbreModel* model =
      timbre ? timbre->GetModelOfPhoneme(static_cast<std::int32_t>(entry.phoneme)) : nullptr;
  if (model == nullptr) return false;
  const std::int32_t n = model->GetFrameCount("pitch");
  if (n < 1) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    const CDBTimbreFrame* f = model->GetFrame("pitch", i);
    if (f == nullptr) continue;
    // The first pass only gathers axis keys; the second pass places frames once the axes are
    // sorted.
    JoinAxis(entry.pitchAxis, f->GetAxisKey("pitch"), kPitchTolerance);
    JoinAxis(entry.dynamicsAxis, f->GetAxisKey("dynamics"), kDynamicsTolerance);
  }
  if (entry.pitchAxis.empty() || entry.dynamicsAxis.empty()) return false;
  std::sort(entry.pitchAxis.begin(), entry.pitchAxis.end());
  std::sort(entry.dynamicsAxis.begin(), entry.dynamicsAxis.end());
  const std::size_t nd = entry.dynamicsAxis.size();
  entry.cells.resize(entry.pitchAxis.size() * nd);
  for (std::int32_t i = 0; i < n; ++i) {
    const CDBTimbreFrame* f = model->GetFrame("pitch", i);
    if (f == nullptr || f->GetFrame() == nullptr) continue;
    const std::int32_t pi = Nearest(entry.pitchAxis, f->GetAxisKey("pitch"));
    // Each frame maps back to its nearest deduplicated key; when two frames land on one cell, the
    // later frame wins.
    const std::int32_t di = Nearest(entry.dynamicsAxis, f->GetAxisKey("dynamics"));
    Cell& cell = entry.cells[static_cast<std::size_t>(pi) * nd + static_cast<std::size_t>(di)];
    const CSMSFrame& frame = *f->GetFrame();
    cell.source = &frame;
    // Frames with group 7 and a magnitude envelope get a copy of it; others get a curve derived
    // from their sinusoids.
    if (frame.HasGroup(7) && frame.magnitudeEnvelope) {
      cell.curve = std::make_unique<CEnvelope>();
      frame.magnitudeEnvelope->CopyTo(cell.curve.get());
    } else {
      cell.curve = BuildLevelCurve(frame, nyquist_);
    }
  }
  return true;
}

// Each band is a weighted average of envelope levels at the sinusoids within fc ± b. Centres start
// at 500 Hz and advance by b/4. b is 1000, widening to 1500 above 5000 Hz and 2000 above 10000 Hz.
// Each value is stored at fc / nyquist.
std::unique_ptr<CEnvelope> CSynTimbreModel::BuildLevelCurve(const CSMSFrame& frame, float nyquist) {
  auto curve = std::make_unique<CEnvelope>();
  curve->Configure(3, 1, 1, -100000.0f, 100000.0f, 0.0f, 0, 0, 0);
  const bool sinusoids = frame.HasGroup(0) && frame.HasGroup(1);
  double fc = 500.0;
  double b = 1000.0;
  bool any = false;
  float first = 0.0f, last = 0.0f;
  while (fc < nyquist) {
    const double lo = std::max(0.0, fc - b);
    const double hi = std::min(static_cast<double>(nyquist), fc + b);
    double sumWeighted = 0.0, sumWeights = 0.0;
    for (std::int32_t k = 0; sinusoids && k < frame.sinusoidCount; ++k) {
      const double f = frame.frequencies[k];
      if (f < lo) continue;
      // The early break relies on the sinusoid frequencies ascending.
      if (f > hi) break;
      float level = -FLT_MAX;
      frame.EvalSpectralEnvelope(static_cast<float>(f), nyquist, &level, nullptr, 0, nullptr, 0, 2);
      // The amplitude weight comes from the level; a level of -FLT_MAX gives weight 0, so that
      // sinusoid is skipped.
      const double a = level == -FLT_MAX ? 0.0 : 32768.0 * std::pow(10.0, level / 40.0);
      // The triangle weight is 1 within b/2 of the centre and falls to 0 at distance b. Example: b
      // = 1000 and 750 Hz away gives 0.5.
      const double t = 2.0 * std::min(1.0, (b - std::fabs(f - fc)) / b + 0.5) - 1.0;
      if (a * t == 0.0) continue;
      sumWeighted += a * t * level;
      sumWeights += a * t;
    }
    // A band with no weighted sinusoids stores level 0.
    const float value = sumWeights == 0.0 ? 0.0f : static_cast<float>(sumWeighted / sumWeights);
    curve->SetValue(fc / nyquist, value);
    if (!any) first = value;
    last = value;
    any = true;
    // Example: centres run 500, 750, 1000 and so on until past 5000 Hz.
    fc += b / 4.0;
    if (fc > 10000.0) {
      b = 2000.0;
    } else if (fc > 5000.0) {
      b = 1500.0;
    }
  }
  // Positions 0 and 1 take the first and last band values, so the curve covers the whole range.
  curve->SetValue(0.0, first);
  curve->SetValue(1.0, last);
  return curve;
}

std::int32_t CSynTimbreModel::EntryOf(std::int32_t phoneme) const {
  // Negative phonemes and phonemes without a vowel entry both give -1.
  if (phoneme < 0) return -1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].phoneme == static_cast<std::uint32_t>(phoneme)) return static_cast<std::int32_t>(i);
  }
  return -1;
}

CSynTimbreModel::Lookup CSynTimbreModel::Find(const Entry& e, float p, float d) {
  Lookup l;
  const auto np = static_cast<std::int32_t>(e.pitchAxis.size());
  const auto nd = static_cast<std::int32_t>(e.dynamicsAxis.size());
  // Example: pitch axis {0, 600, 1200} with p = 900 gives i = 1 and, below, wp = 0.5.
  std::int32_t i = LastNotAbove(e.pitchAxis, p);
  const std::int32_t j = LastNotAbove(e.dynamicsAxis, d);
  l.c00 = e.At(i, j);
  // An empty cell: the nearest filled row of the column, lower rows first.
  for (std::int32_t step = 1; l.c00 == nullptr && step < np; ++step) {
    if ((l.c00 = e.At(i - step, j)) != nullptr) {
      i -= step;
    } else if ((l.c00 = e.At(i + step, j)) != nullptr) {
      i += step;
    }
  }
  // If no cell is found, the lookup stays empty and Level returns 0.
  if (l.c00 == nullptr) return l;
  // On a key, or above the top key, the weight stays 0 and there is no interpolation on that axis.
  if (i < np - 1 && p > e.pitchAxis[static_cast<std::size_t>(i)]) {
    l.wp = (p - e.pitchAxis[static_cast<std::size_t>(i)]) /
           (e.pitchAxis[static_cast<std::size_t>(i) + 1] - e.pitchAxis[static_cast<std::size_t>(i)]);
  }
  if (j < nd - 1 && d > e.dynamicsAxis[static_cast<std::size_t>(j)]) {
    l.wd = (d - e.dynamicsAxis[static_cast<std::size_t>(j)]) /
           (e.dynamicsAxis[static_cast<std::size_t>(j) + 1] - e.dynamicsAxis[static_cast<std::size_t>(j)]);
  }
  if (l.wp > 0.0f) {
    l.c10 = e.At(i + 1, j);
    // A missing neighbour cancels interpolation on that axis.
    if (l.c10 == nullptr) l.wp = 0.0f;
  }
  if (l.wd > 0.0f) {
    l.c01 = e.At(i, j + 1);
    // c11 is used only when both axes interpolate.
    if (l.c01 != nullptr && l.wp > 0.0f) l.c11 = e.At(i + 1, j + 1);
    if (l.c01 == nullptr) l.wd = 0.0f;
  }
  return l;
}

float CSynTimbreModel::Level(const Lookup& l, float position) {
  if (l.c00 == nullptr) return 0.0f;
  auto value = [position](const Cell* c) { return c->curve->GetValue(position); };
  float row0 = value(l.c00);
  // Bilinear blend: rows first along pitch, then between rows along dynamics.
  if (l.wp > 0.0f && l.c10) row0 = (1.0f - l.wp) * row0 + l.wp * value(l.c10);
  if (l.wd == 0.0f || l.c01 == nullptr) return row0;
  float row1 = value(l.c01);
  if (l.wp > 0.0f && l.c11) row1 = (1.0f - l.wp) * row1 + l.wp * value(l.c11);
  return (1.0f - l.wd) * row0 + l.wd * row1;
}

float CSynTimbreModel::Difference::At(float nyquist, float hz) const {
  const float position = hz / nyquist;
  const float d1 = has1 ? Level(target1, position) - Level(source1, position) : 0.0f;
  // A has2 without second lookups (e2 = -1) makes d2 = 0, so d1 fades out. Example: x = 0.25 and
  // d1 = 4 give 3.
  if (!has2) return has1 ? d1 : 0.0f;
  const float d2 = Level(target2, position) - Level(source2, position);
  return d1 + (d2 - d1) * x;
}

CSynTimbreModel::Difference CSynTimbreModel::MakeDifference(std::int32_t e1, std::int32_t e2, float x,
                                                            float sp, float sd, float tp, float td) const {
  Difference diff;
  diff.x = x;
  if (e1 >= 0) {
    diff.has1 = true;
    diff.target1 = Find(entries_[static_cast<std::size_t>(e1)], tp, td);
    diff.source1 = Find(entries_[static_cast<std::size_t>(e1)], sp, sd);
  }
  // e2 equal to e1 keeps a single side.
  if (e2 >= 0 && e2 != e1) {
    diff.has2 = true;
    diff.target2 = Find(entries_[static_cast<std::size_t>(e2)], tp, td);
    diff.source2 = Find(entries_[static_cast<std::size_t>(e2)], sp, sd);
  } else if (e2 == -1 && e1 >= 0 && x != 0.0f) {
    // The second phoneme has no entry: no correction on that side, so the blend fades
    // the first side's difference out toward it.
    diff.has2 = true;
  }
  return diff;
}

float CSynTimbreModel::LevelAt(std::int32_t e, float pitch, float dynamics, float hz) const {
  if (e < 0 || e >= EntryCount()) return 0.0f;
  return Level(Find(entries_[static_cast<std::size_t>(e)], pitch, dynamics), hz / nyquist_);
}

namespace {

// Entries of a note's phonemes: e1 of the first; e2 of the second (-2 for a note of one
// phoneme). A phoneme without an entry gets -1 (no correction on that side).
struct NoteEntries {
  std::int32_t e1 = -1;
  std::int32_t e2 = -2;
  bool two = false;
};

}  // namespace

void CSynTimbreModel::ApplyPitchTimbre(CSMSFrame& frame, std::int32_t t, const SynFrameRecord& record,
                                       float targetPitch, float targetDynamics, bool enable, bool store,
                                       TimbreCorrectionState& state) const {
  const SynTimelineNote* note = record.note;
  const CDBDataPhUPart* part = note ? note->unitRecord.part : nullptr;
  if (part == nullptr) return;
  const float sp = part->pitchKey;
  const float sd = part->dynamicsKey;
  const std::int32_t length = note->endFrame - note->startFrame;
  // Position within the note, in 0..1; a zero-length note uses 0.
  float x = length > 0 ? static_cast<float>(t - note->startFrame) / static_cast<float>(length) : 0.0f;
  x = std::clamp(x, 0.0f, 1.0f);
  NoteEntries ne;
  ne.e1 = EntryOf(note->firstPhoneme);
  ne.two = note->secondPhoneme >= 0;
  if (ne.two) ne.e2 = EntryOf(note->secondPhoneme);
  float xw = x;
  // When one side lacks an entry, the fade is reshaped. A missing first side gives the second
  // side's difference times √x, so x = 0.25 yields half. A missing second side gives the first
  // side's difference times 1 − x², so x = 0.5 keeps 0.75.
  if (ne.two && ne.e1 != ne.e2) {
    if (ne.e1 < 0) {
      xw = std::sqrt(x);
    } else if (ne.e2 < 0) {
      xw = x * x;
    }
  }
  if (enable && (ne.e1 >= 0 || ne.e2 >= 0)) {
    Difference diff;
    if (!ne.two || ne.e2 == ne.e1) {
      diff = MakeDifference(ne.e1, -2, 0.0f, sp, sd, targetPitch, targetDynamics);
    } else if (ne.e1 < 0) {
      // No correction on the first side: the second side's difference fades in.
      diff = MakeDifference(ne.e2, -1, 1.0f - xw, sp, sd, targetPitch, targetDynamics);
    } else {
      diff = MakeDifference(ne.e1, ne.e2, xw, sp, sd, targetPitch, targetDynamics);
    }
    // Frames with both resonance groups get each resonance gain shifted by the difference at its
    // frequency.
    const bool resonances = frame.HasGroup(21) && frame.HasGroup(22) && frame.resonanceCount > 0;
    if (resonances) {
      for (std::int32_t k = 0; k < frame.excitationResonanceCount; ++k) {
        CResonance* r = frame.excitationResonances[static_cast<std::size_t>(k)].get();
        if (r) r->Set(r->frequency, r->gain + diff.At(nyquist_, static_cast<float>(r->frequency)), r->bandwidth);
      }
      for (std::int32_t k = 0; k < frame.resonanceCount; ++k) {
        CResonance* r = frame.resonances[static_cast<std::size_t>(k)].get();
        if (r) r->Set(r->frequency, r->gain + diff.At(nyquist_, static_cast<float>(r->frequency)), r->bandwidth);
      }
    }
    const bool sharedEntry = ne.two && ne.e2 == ne.e1;
    // Sinusoid magnitudes are corrected when the frame has no resonances, or when both phonemes
    // share one entry.
    if ((!resonances || sharedEntry) && frame.HasGroup(0) && frame.HasGroup(1)) {
      for (std::int32_t k = 0; k < frame.sinusoidCount; ++k) {
        const float f = frame.frequencies[k];
        if (f > 0.0f) frame.magnitudes[k] += diff.At(nyquist_, f);
      }
    }
  }
  // The state is stored even when the correction is disabled; secondEntry is -2 for a note of one
  // phoneme.
  if (store) {
    state.sourcePitch = sp;
    state.sourceDynamics = sd;
    state.firstEntry = ne.e1;
    state.secondEntry = ne.two ? ne.e2 : -2;
    state.position = xw;
  }
}

void CSynTimbreModel::ApplyPitchTimbreUnvoiced(CSMSFrame& frame, std::int32_t t, const SynFrameRecord& record,
                                               float targetPitch, float targetDynamics,
                                               const TimbreCorrectionState& state) const {
  const SynTimelineNote* note = record.note;
  const CDBDataPhUPart* part = note ? note->unitRecord.part : nullptr;
  const std::int32_t nb = frame.bandCount;
  // Needs at least two bands and groups 4 and 5.
  if (nb < 2 || !frame.HasGroup(4) || !frame.HasGroup(5)) return;
  const std::int32_t e1 = state.firstEntry;
  const std::int32_t e2 = state.secondEntry;
  if (e1 < 0 && e2 < 0) return;
  float sp = state.sourcePitch;
  // -FLT_MAX and kNoDynamics mark source keys the state lacks; the note's part supplies them when
  // present.
  if (sp == -FLT_MAX && part) sp = part->pitchKey;
  float sd = state.sourceDynamics;
  if (sd == kNoDynamics && part) sd = part->dynamicsKey;
  const float f0 = CentsToHzOrZero(sp);
  Difference diff;
  // Same side cases as ApplyPitchTimbre, using the stored position instead of recomputing it.
  if (e2 == -2 || e2 == e1) {
    diff = MakeDifference(e1, -2, 0.0f, sp, sd, targetPitch, targetDynamics);
  } else if (e1 < 0) {
    diff = MakeDifference(e2, -1, 1.0f - state.position, sp, sd, targetPitch, targetDynamics);
  } else {
    diff = MakeDifference(e1, e2, state.position, sp, sd, targetPitch, targetDynamics);
  }
  // Example: a 22050 Hz Nyquist with 1025 bands gives df ≈ 21.5 Hz, so a 500 Hz step is 23 bins.
  const double df = static_cast<double>(nyquist_) / (nb - 1);
  // A bin spacing above 500 Hz would make the step 0 bins: one bin at least.
  auto stepOf = [df](double hz) { return std::max<std::int32_t>(1, static_cast<std::int32_t>(hz / df)); };
  // The walk starts at the bin of the source pitch; bins below it are left unchanged.
  std::int32_t k = static_cast<std::int32_t>(f0 / df);
  std::int32_t s = stepOf(500.0);
  float dp = 0.0f;
  bool first = true;
  float* re = frame.bandLevels.data();
  float* im = frame.bandPhases.data();
  for (; k < nb; k += s) {
    const double f = k * df;
    float d = diff.At(nyquist_, static_cast<float>(f));
    const float c = static_cast<float>(5.0 * std::min(f / 1500.0, 1.0));
    // Clamped to ±10 dB, widening linearly to ±15 dB at 1500 Hz and above.
    d = std::min(d, 10.0f + c);
    d = std::max(d, -10.0f - c);
    if (!first) {
      // Bins between the previous and the current anchor get a gain interpolated in dB from dp to
      // d. The first anchor only sets dp, and bins past the last anchor stay unchanged.
      for (std::int32_t j = k - s; j < k; ++j) {
        const double db = dp + static_cast<double>(j - (k - s)) / s * (d - dp);
        // Converts dB to an amplitude factor; 6 dB is about ×2.0.
        const auto g = static_cast<float>(std::pow(10.0, db / 20.0));
        re[j] *= g;
        im[j] *= g;
      }
    }
    dp = d;
    first = false;
    // The step widens with frequency, at 2500, 4500 and 8500 Hz.
    if (f > 8500.0) {
      s = stepOf(1500.0);
    } else if (f > 4500.0) {
      s = stepOf(1000.0);
    } else if (f > 2500.0) {
      s = stepOf(750.0);
    }
  }
}
