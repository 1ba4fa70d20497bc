/*
 * Defines, for each synthesis parameter id, its name, how it is stored, its range and default, and
 * how writes are limited; the row index in kTable is the id. The small constexpr builders fill
 * SynParameterInfo in one fixed field order, so each row reads as one call. Rows 0 to 232 are
 * built as envelopes and configured by CSynParameterSet::SetDefaults. Rows 233 to 267 are plain
 * values and file names, handled by SetPlain, GetPlain and SetString. The lookups at the end
 * return null or -1 for ids and names outside the table.
 */
#include "params/syn_parameter_table.h"

#include <cstring>

namespace {

using S = SynParamStorage;
using L = SynParamLimit;
using P = SynPresetPoints;

// Envelope parameters.
constexpr SynParameterInfo Envelope(const char* name, uint8_t valueMode, uint8_t interpolation,
                                    float min, float max, float def, P preset) {
  // Field order, as all builders use it: name, storage, valueMode, interpolation, minValue,
  // maxValue, defaultValue, the half-rate flag, sampleCount, preset points and write limit.
  // Breakpoint envelopes get a sample count of 1, no half-rate maximum and the limit kNone, since
  // SetValue sends envelope ids to their envelope and never to SetPlain.
  return {name, S::kBreakpoints, valueMode, interpolation, min, max, def, false, 1, preset, L::kNone};
}
// A continuous envelope with 1 for both valueMode and interpolation and no preset points. Example:
// Real("Amp", 0, 5, 1) configures an envelope from 0 to 5 whose default is 1.
constexpr SynParameterInfo Real(const char* name, float min, float max, float def) {
  return Envelope(name, 1, 1, min, max, def, P::kNone);
}
// Same as Real except that valueMode and interpolation are both 2. It is used for 0/1 flags and
// small whole-number settings, such as Type (0 to 7, default 7) or VFXKey (0 to 11).
constexpr SynParameterInfo Integer(const char* name, float min, float max, float def) {
  return Envelope(name, 2, 2, min, max, def, P::kNone);
}
// Frequency range 0 .. half rate.
constexpr SynParameterInfo HalfRate(const char* name, uint8_t valueMode, uint8_t interpolation,
                                    float def) {
  // SetDefaults sees the half-rate flag and takes halfRate_ as the maximum, so a change of
  // halfRate_ moves the range of these rows while the 22050 here stays. The minimum is always 0.
  // The caller chooses valueMode and interpolation, as TimeStretchSpecKeepPhaseFrequencyCut does
  // with interpolation 2.
  return {name, S::kBreakpoints, valueMode, interpolation, 0.0f, 22050.0f, def, true, 1, P::kNone,
          L::kNone};
}
// Mapping 0 .. 1 from the default 0 at time 0 to 1 at time 1.
constexpr SynParameterInfo Ramp(const char* name) {
  // A 0 to 1 envelope with default 0 and preset kOneAtOne, for which SetDefaults adds the value 1
  // at time 1. Per IsTimeTaking, id 62 always keeps its times unchanged and id 30 keeps them on
  // reads. The other ramp rows, such as 187, follow the time mode.
  return Envelope(name, 1, 1, 0.0f, 1.0f, 0.0f, P::kOneAtOne);
}
constexpr SynParameterInfo Sampled(const char* name, int32_t count, float min, float max, float def,
                                   P preset) {
  // Sampled envelopes become kind 2 in SetDefaults, and EnvelopeTime never remaps their times,
  // which are indexes. count is the number of samples passed to Configure: 400 for AmpSineList (id
  // 14) and FreqSineList (id 21).
  return {name, S::kSampled, 1, 1, min, max, def, false, count, preset, L::kNone};
}
// Four-band table over 0 .. half rate.
constexpr SynParameterInfo SampledHalfRate(const char* name, float def, P preset) {
  // A four-entry sampled table whose maximum SetDefaults takes from halfRate_. SetDefaults also
  // writes indexes 0 to 3 from the preset: band cuts 250, 600, 1500 and the half rate for id 132,
  // all 1 for window type (133) and all 4 for window size (134).
  return {name, S::kSampled, 1, 1, 0.0f, 22050.0f, def, true, 4, preset, L::kNone};
}
constexpr SynParameterInfo Unconfigured(const char* name) {
  // Storage kUnconfigured makes SetDefaults skip Configure, leaving the envelope as Clear(1) left
  // it. Ids 158 to 162 use it.
  return {name, S::kUnconfigured, 0, 0, 0.0f, 0.0f, 0.0f, false, 0, P::kNone, L::kNone};
}

// Plain parameters.
constexpr SynParameterInfo Plain(const char* name, S storage, L limit, float min, float max, float def) {
  // Plain rows carry 0 for valueMode and interpolation and 1 for sampleCount, which only envelope
  // configuration reads. storage picks the member that SetDefaults, SetPlain and GetPlain use, and
  // limit picks how SetPlain bounds a write. The two must fit each other: kPowerOfTwo writes
  // slot.i, so it needs kInt storage, as FrameSize has.
  return {name, storage, 0, 0, min, max, def, false, 1, P::kNone, limit};
}
constexpr SynParameterInfo Float(const char* name, float min, float max, float def) {
  // A float clamped to [min, max] on every write. Example: SamplingRate (1 to 44100) given 50000
  // stores 44100. Given NaN it stores 1, since NaN is first taken as 0.
  return Plain(name, S::kFloat, L::kClamp, min, max, def);
}
constexpr SynParameterInfo Switch(const char* name, float def) {
  // Stored as an int 0 or 1: SetPlain stores 1 for any value of 1 or more and 0 otherwise. Only
  // the default varies between rows, as DiskCache starting at 1 shows.
  return Plain(name, S::kSwitch, L::kSwitch, 0.0f, 1.0f, def);
}
constexpr SynParameterInfo FileName(const char* name) {
  // No numeric storage: SetDefaults leaves the slot at 0, and GetValue and SetValue reject these
  // ids through kFileNameIds. The text lives in a fixed buffer written by SetString. Rows 233,
  // 241, 242, 253, 255, 259 and 262 must stay in step with kFileNameIds.
  return Plain(name, S::kFileName, L::kNone, 0.0f, 0.0f, 0.0f);
}

// Indexed by id, so rows must not move: ids are also hard-coded in kFileNameIds, in IsTimeTaking,
// in the 234 to 261 range that CopyTo copies, and in the text kinds Tables() derives by id.
// Special plain rows: WindowType is a byte clamped to 0 to 12. FrameSize keeps the largest power
// of two from 4 to 65536 not above the value, so 1000 gives 512. SynthesisOutput is a byte kept
// within 0 to 255, SynAttributeFlags truncates and ignores its range, and the two LoopSmsFile
// times are doubles lifted to 0 when negative.
constexpr SynParameterInfo kTable[kSynParameterCount] = {
    /*   0 */ Integer("Type", 0.0f, 7.0f, 7.0f),
    /*   1 */ Real("Amp", 0.0f, 5.0f, 1.0f),
    /*   2 */ Real("AmpSine", 0.0f, 5.0f, 1.0f),
    /*   3 */ Integer("AmpSineWeightBypass", 0.0f, 1.0f, 1.0f),
    /*   4 */ Real("AmpSineWeight", -10.0f, 10.0f, 0.0f),
    /*   5 */ Real("AmpSineWeightShape1", 0.0f, 5.0f, 1.0f),
    /*   6 */ Real("AmpSineWeightShape2", 0.0f, 5.0f, 0.0f),
    /*   7 */ Real("AmpSineOdd", 0.0f, 5.0f, 1.0f),
    /*   8 */ Real("AmpSineEven", 0.0f, 5.0f, 1.0f),
    /*   9 */ Real("AmpSpec", 0.0f, 5.0f, 1.0f),
    /*  10 */ Integer("AmpSpecWeightBypass", 0.0f, 1.0f, 1.0f),
    /*  11 */ Real("AmpSpecWeight", -10.0f, 10.0f, 0.0f),
    /*  12 */ Real("AmpSpecWeightShape1", 0.0f, 5.0f, 1.0f),
    /*  13 */ Real("AmpSpecWeightShape2", 0.0f, 5.0f, 0.0f),
    /*  14 */ Sampled("AmpSineList", 400, 0.0f, 1000.0f, 1.0f, SynPresetPoints::kNone),
    /*  15 */ Real("FreqSine", 0.0f, 5.0f, 1.0f),
    /*  16 */ Real("FreqSineWeight", 0.0f, 5.0f, 1.0f),
    /*  17 */ Real("FreqSineOdd", 0.0f, 5.0f, 1.0f),
    /*  18 */ Real("FreqSineEven", 0.0f, 5.0f, 1.0f),
    /*  19 */ Real("FreqSineStretch", -0.99f, 5.0f, 0.0f),
    /*  20 */ Real("FreqSineShift", -10000.0f, 10000.0f, 0.0f),
    /*  21 */ Sampled("FreqSineList", 400, -1000.0f, 1000.0f, 1.0f, SynPresetPoints::kNone),
    /*  22 */ Real("AmpSineModAmp", 0.0f, 100.0f, 0.0f),
    /*  23 */ Real("AmpSineModFreq", 0.0f, 100.0f, 0.0f),
    /*  24 */ Real("FreqSineModAmp", 0.0f, 100.0f, 0.0f),
    /*  25 */ Real("FreqSineModFreq", 0.0f, 100.0f, 0.0f),
    /*  26 */ Real("SpecModAmp", 0.0f, 100.0f, 0.0f),
    /*  27 */ Real("SpecModFreq", 0.0f, 100.0f, 0.0f),
    /*  28 */ Integer("HybridizeEnv", 0.0f, 1.0f, 1.0f),
    /*  29 */ Integer("HybFrameAttTemporalIntp", 0.0f, 1.0f, 1.0f),
    /*  30 */ Ramp("HybSynchronizeTime"),
    /*  31 */ Real("HybSineAmp", 0.0f, 1.0f, 0.0f),
    /*  32 */ Real("HybSineSpectralShape", 0.0f, 1.0f, 1.0f),
    /*  33 */ Real("HybSineShapeWeight1", 0.0f, 1.0f, 0.0f),
    /*  34 */ Real("HybSineShapeWeight2", 0.0f, 1.0f, 1.0f),
    /*  35 */ Real("HybSinePitch", 0.0f, 1.0f, 1.0f),
    /*  36 */ Real("HybSineFreq", 0.0f, 1.0f, 1.0f),
    /*  37 */ Real("HybSpecAmp", 0.0f, 1.0f, 0.0f),
    /*  38 */ Real("HybSpecSpectralShape", 0.0f, 1.0f, 1.0f),
    /*  39 */ Real("HybSpecShapeWeight1", 0.0f, 1.0f, 0.0f),
    /*  40 */ Real("HybSpecShapeWeight2", 0.0f, 1.0f, 1.0f),
    /*  41 */ Real("HybSpecPhase", 0.0f, 1.0f, 1.0f),
    /*  42 */ Real("HybWaveAmp", 0.0f, 1.0f, 0.0f),
    /*  43 */ Real("HybWaveform", 0.0f, 1.0f, 1.0f),
    /*  44 */ Integer("AttSineUsePitch", 0.0f, 1.0f, 0.0f),
    /*  45 */ Real("AttSinePitch", 0.0f, 20000.0f, 0.0f),
    /*  46 */ Real("AttSinePitchShift", -20000.0f, 20000.0f, 0.0f),
    /*  47 */ Real("AttSinePitchTransposition", 0.0f, 100.0f, 1.0f),
    /*  48 */ Real("AttSinePerfectHarmonic", 0.0f, 1.0f, 0.0f),
    /*  49 */ Integer("AttUseSineAmp", 0.0f, 1.0f, 0.0f),
    /*  50 */ Real("AttSineAmp", -200.0f, 0.0f, -30.0f),
    /*  51 */ Real("AttSineAmpChange", -200.0f, 200.0f, 0.0f),
    /*  52 */ Integer("AttUseSpecAmp", 0.0f, 1.0f, 0.0f),
    /*  53 */ Real("AttSpecAmp", -200.0f, 0.0f, -30.0f),
    /*  54 */ Real("AttSpecAmpChange", -200.0f, 200.0f, 0.0f),
    /*  55 */ Real("AttWaveAmp", 0.0f, 5.0f, 1.0f),
    /*  56 */ Real("AttSineShapeShift", -20000.0f, 20000.0f, 0.0f),
    /*  57 */ Real("AttSineShapeShiftWithPitch", -20000.0f, 20000.0f, 0.0f),
    /*  58 */ HalfRate("AttSineShapeExpCompOldCenter", 1, 1, 2500.0f),
    /*  59 */ HalfRate("AttSineShapeExpCompOldRange", 1, 1, 5000.0f),
    /*  60 */ HalfRate("AttSineShapeExpCompNewCenter", 1, 1, 2500.0f),
    /*  61 */ HalfRate("AttSineShapeExpCompNewRange", 1, 1, 5000.0f),
    /*  62 */ Ramp("AttSineShapeExpCompRangeMapping"),
    /*  63 */ Integer("AttSineShapeExpCompMoveDown", 0.0f, 1.0f, 0.0f),
    /*  64 */ Integer("AttSineShapeExpCompMoveUp", 0.0f, 1.0f, 0.0f),
    /*  65 */ Integer("IncorporateSineSpectralShapeNearestPoint", 0.0f, 1.0f, 0.0f),
    /*  66 */ Integer("Enhance", 0.0f, 2000.0f, 0.0f),
    /*  67 */ Real("EnhanceSlope", -2000.0f, 2000.0f, 0.0f),
    /*  68 */ Real("EnhanceUpGain", -200.0f, 200.0f, 0.0f),
    /*  69 */ Integer("ResCombFilter", 0.0f, 1.0f, 0.0f),
    /*  70 */ Real("ResCombFilterDelayCont", 0.0f, 1.0f, 0.5f),
    /*  71 */ Integer("ResWaveFIR", 0.0f, 1.0f, 0.0f),
    /*  72 */ Integer("HybTiltCorrection", 0.0f, 1.0f, 1.0f),
    /*  73 */ Integer("HybOctaveCorrection", 0.0f, 2.0f, 0.0f),
    /*  74 */ Real("Hoarseness", -50.0f, 0.0f, 0.0f),
    /*  75 */ Integer("PhaseAlign", 0.0f, 1.0f, 1.0f),
    /*  76 */ Integer("PhaseAlignUseAnalysis", 0.0f, 2.0f, 1.0f),
    /*  77 */ Real("PhaseAlignRandomDeviation", 0.0f, 6.2831855f, 0.78539819f),
    /*  78 */ Real("PhaseAlignOnlyPeriodBegin", 0.0f, 1.0f, 0.0f),
    /*  79 */ HalfRate("PhaseAlignFrequencyPhaseChange", 1, 1, 2000.0f),
    /*  80 */ Integer("PhaseAlignLeft", 0.0f, 1.0f, 1.0f),
    /*  81 */ Real("PhaseAlignLeftPhase", 0.0f, 6.2831855f, 3.1415927f),
    /*  82 */ Integer("PhaseAlignRight", 0.0f, 1.0f, 1.0f),
    /*  83 */ Real("PhaseAlignRightPhase", 0.0f, 6.2831855f, 0.0f),
    /*  84 */ Real("PhaseAlignRightDeviationFactor", 0.0f, 10.0f, 0.5f),
    /*  85 */ Integer("QuantizeTimeToFrame", 0.0f, 1.0f, 1.0f),
    /*  86 */ Integer("HybridizeOnlyPitchRegions", 0.0f, 1.0f, 1.0f),
    /*  87 */ Integer("Harmonizer1", 0.0f, 1.0f, 0.0f),
    /*  88 */ Real("Harmonizer1Amp", 0.0f, 100.0f, 1.0f),
    /*  89 */ Real("Harmonizer1PitchTransposition", 0.0f, 100.0f, 1.0f),
    /*  90 */ Integer("Harmonizer1PhaseAlign", 0.0f, 1.0f, 1.0f),
    /*  91 */ Integer("Harmonizer1PhaseAlignUseAnalysis", 0.0f, 1.0f, 1.0f),
    /*  92 */ Integer("Harmonizer2", 0.0f, 1.0f, 0.0f),
    /*  93 */ Real("Harmonizer2Amp", 0.0f, 100.0f, 1.0f),
    /*  94 */ Real("Harmonizer2PitchTransposition", 0.0f, 100.0f, 1.0f),
    /*  95 */ Integer("Harmonizer2PhaseAlign", 0.0f, 1.0f, 1.0f),
    /*  96 */ Integer("Harmonizer2PhaseAlignUseAnalysis", 0.0f, 1.0f, 1.0f),
    /*  97 */ Integer("Harmonizer3", 0.0f, 1.0f, 0.0f),
    /*  98 */ Real("Harmonizer3Amp", 0.0f, 100.0f, 1.0f),
    /*  99 */ Real("Harmonizer3PitchTransposition", 0.0f, 100.0f, 1.0f),
    /* 100 */ Integer("Harmonizer3PhaseAlign", 0.0f, 1.0f, 1.0f),
    /* 101 */ Integer("Harmonizer3PhaseAlignUseAnalysis", 0.0f, 1.0f, 1.0f),
    /* 102 */ Integer("ResMode", 0.0f, 1.0f, 0.0f),
    /* 103 */ Envelope("DbSineShapeFilter", 1, 1, -100.0f, 50.0f, 0.0f, SynPresetPoints::kZeroAtOne),
    /* 104 */ Envelope("DbSpecShapeFilter", 1, 1, -100.0f, 50.0f, 0.0f, SynPresetPoints::kZeroAtOne),
    /* 105 */ Real("VibratoWeight", 0.0f, 10.0f, 1.0f),
    /* 106 */ Real("IRWetLevel", 0.0f, 100.0f, 1.0f),
    /* 107 */ Real("IRDryLevel", 0.0f, 100.0f, 1.0f),
    /* 108 */ Real("TimeStretch", 0.0001f, 1000.0f, 1.0f),
    /* 109 */ Integer("TimeStretchSpecFollowPeaks", 0.0f, 1.0f, 1.0f),
    /* 110 */ Real("TimeStretchSpecPeakThreshold", -200.0f, 0.0f, -100.0f),
    /* 111 */ HalfRate("TimeStretchSpecPeakFreqCut", 1, 1, 22050.0f),
    /* 112 */ Integer("TimeStretchSpecPeakKeepRightOriginalPhase", 0.0f, 1.0f, 1.0f),
    /* 113 */ Real("TimeStretchSpecTakeOriginalPhaseEachnFrames", 0.0f, 10000.0f, 0.0f),
    /* 114 */ Envelope("TimeStretchSpecPeakDetectionWidth", 2, 1, 0.0f, 1000.0f, 2.0f, SynPresetPoints::kNone),
    /* 115 */ Real("TimeStretchSpecPeakContinuationDeviation", 0.0f, 100.0f, 40.0f),
    /* 116 */ Integer("TimeStretchSpecKeepAttacks", 0.0f, 1.0f, 1.0f),
    /* 117 */ Integer("TimeStretchSpecAttackKeepPhase", 0.0f, 1.0f, 1.0f),
    /* 118 */ Integer("TimeStretchSpecKeepReleases", 0.0f, 1.0f, 0.0f),
    /* 119 */ Integer("TimeStretchSpecReleaseKeepPhase", 0.0f, 1.0f, 1.0f),
    /* 120 */ Integer("TimeStretchSpecDifferentialPhaseIntp", 0.0f, 1.0f, 0.0f),
    /* 121 */ HalfRate("TimeStretchSpecKeepPhaseFrequencyCut", 1, 2, 2500.0f),
    /* 122 */ Integer("TimeStretchSpecKeepPhaseContinueMaxPhase", 0.0f, 1.0f, 0.0f),
    /* 123 */ Integer("TimeStretchSpecPeakConflictSolve", 0.0f, 1.0f, 1.0f),
    /* 124 */ Integer("TimeStretchSpecDifferentialPhaseQuantize", 0.0f, 1.0f, 1.0f),
    /* 125 */ Integer("TimeStretchSpecKeepPhaseContinueStablePeaks", 0.0f, 1.0f, 1.0f),
    /* 126 */ Integer("TimeStretchSpecUseFirstPeakPhaseAtLowFreq", 0.0f, 1.0f, 0.0f),
    /* 127 */ Real("TimeStretchSpecKeepPhaseMaxPhaseDiffForStablePeak", 0.0f, 3.1415927f, 1.0471976f),
    /* 128 */ Real("TimeStretchSpecKeepPhaseMaxAmpDeltaForStablePeak", 0.0f, 100.0f, 4.0f),
    /* 129 */ Real("TimeStretchSpecKeepPhaseMinAmpDeltaForStablePeak", -100.0f, 0.0f, -5.0f),
    /* 130 */ HalfRate("TimeStretchSpecKeepPhaseMaxFreqDiffForStablePeak", 1, 1, 20.0f),
    /* 131 */ HalfRate("TimeStretchSpecFollowPeakLowestFreq", 1, 1, 0.0f),
    /* 132 */ SampledHalfRate("TimeStretchSpecBandCut", 0.0f, SynPresetPoints::kBandCut),
    /* 133 */ SampledHalfRate("TimeStretchSpecBandWindowType", 1.0f, SynPresetPoints::kBandWindowType),
    /* 134 */ SampledHalfRate("TimeStretchSpecBandWindowSize", 4.0f, SynPresetPoints::kBandWindowSize),
    /* 135 */ Real("EpREGainChange", -200.0f, 200.0f, 0.0f),
    /* 136 */ Real("EpRESlopeChange", -1.0f, 1.0f, 0.0f),
    /* 137 */ Real("EpRGuideFreqChange", 0.0f, 100.0f, 1.0f),
    /* 138 */ Real("EpRGuideBwChange", 0.0f, 100.0f, 1.0f),
    /* 139 */ Real("EpRPitchChange", 0.0f, 100.0f, 1.0f),
    /* 140 */ Real("EpRArticulationDuration", 0.0f, 100.0f, 0.14f),
    /* 141 */ Real("EpRVibratoRateChange", 0.0f, 100.0f, 1.0f),
    /* 142 */ Real("EpRVibratoDepthChange", 0.0f, 100.0f, 1.0f),
    /* 143 */ Ramp("AttSpecShapeExpCompRangeMapping"),
    /* 144 */ Real("AttSpecPitchTransposition", -100.0f, 100.0f, 0.0f),
    /* 145 */ Integer("AttSpecPitchTranspositionKeepTimbre", 0.0f, 1.0f, 1.0f),
    /* 146 */ Integer("VFXVibratoRemove", 0.0f, 1.0f, 0.0f),
    /* 147 */ Integer("VFXVibratoAdd", 0.0f, 1.0f, 0.0f),
    /* 148 */ Real("VFXVibratoDepth", 0.0f, 1.0f, 0.04f),
    /* 149 */ Real("VFXVibratoFreq", 0.0f, 20.0f, 0.49f),
    /* 150 */ Real("VFXVibratoTremolo", 0.0f, 9.0f, 1.6f),
    /* 151 */ Real("VFXOutLevel", 0.0f, 20.0f, 1.0f),
    /* 152 */ Real("VFXLeadLevel", 0.0f, 20.0f, 1.0f),
    /* 153 */ Real("VFXHoarseness", 0.0f, 1.0f, 0.0f),
    /* 154 */ Integer("VFXHoarsenessByAmplitude", 0.0f, 1.0f, 1.0f),
    /* 155 */ Real("VFXWhisper", 0.0f, 1.0f, 0.0f),
    /* 156 */ Real("VFXRobotizer", 0.0f, 1.0f, 0.0f),
    /* 157 */ Real("VFXBreathiness", 0.0f, 1.0f, 0.0f),
    /* 158 */ Unconfigured("Harmonizer4"),
    /* 159 */ Unconfigured("Harmonizer4Amp"),
    /* 160 */ Unconfigured("Harmonizer4PitchTransposition"),
    /* 161 */ Unconfigured("Harmonizer4PhaseAlign"),
    /* 162 */ Unconfigured("Harmonizer4PhaseAlignUseAnalysis"),
    /* 163 */ Real("VFXNasality", 0.0f, 1.0f, 0.0f),
    /* 164 */ Real("VFXPitchQuantize", 0.0f, 1.0f, 0.0f),
    /* 165 */ Real("VFXMorph", 0.0f, 1.0f, 0.0f),
    /* 166 */ Real("VFXSynthUnvoiced", 0.0f, 1.0f, 1.0f),
    /* 167 */ Integer("VFXKey", 0.0f, 11.0f, 0.0f),
    /* 168 */ Integer("VFXChord", 0.0f, 20.0f, 0.0f),
    /* 169 */ Integer("VFXChordMode", 0.0f, 1.0f, 0.0f),
    /* 170 */ Integer("VFXLoadMorphFles", 0.0f, 1.0f, 1.0f),
    /* 171 */ Real("VFXHarmSideLobeSuppr", -100.0f, 0.0f, 0.0f),
    /* 172 */ Real("VFXFormantTransform_Shift", -1.0f, 1.0f, 0.0f),
    /* 173 */ HalfRate("VFXFormantTransform_LowCutOff", 1, 1, 0.0f),
    /* 174 */ HalfRate("VFXFormantTransform_HighCutOff", 1, 1, 6850.0f),
    /* 175 */ Real("VFXGrowl", 0.0f, 1.0f, 0.0f),
    /* 176 */ Real("VFXCreaky", 0.0f, 1.0f, 0.0f),
    /* 177 */ Real("VFXRoughness", 0.0f, 1.0f, 0.0f),
    /* 178 */ Real("VFXElasticPitch", 0.0f, 1.0f, 0.0f),
    /* 179 */ Real("VFXExcitation", 0.0f, 1.0f, 0.0f),
    /* 180 */ Real("VFXSweetness", 0.0f, 1.0f, 0.0f),
    /* 181 */ Real("VFXAlien", 0.0f, 1.0f, 0.0f),
    /* 182 */ Real("VFXOgre", 0.0f, 1.0f, 0.0f),
    /* 183 */ Integer("VFXLeadVoice", 0.0f, 1.0f, 0.0f),
    /* 184 */ Real("VFXLeadVoice_PitchTransposition", 0.1f, 128.0f, 1.0f),
    /* 185 */ Real("VFXLeadVoice_Gain", 0.0f, 10.0f, 1.0f),
    /* 186 */ Real("VFXLeadVoice_Delay", 0.0f, 0.5f, 1.0f),
    /* 187 */ Ramp("VFXLeadVoice_TimbreMapping"),
    /* 188 */ Real("VFXLeadVoice_Panning", 0.0f, 1.0f, 0.5f),
    /* 189 */ Real("VFXLeadVoice_Morph", 0.0f, 1.0f, 0.0f),
    /* 190 */ Integer("VFXLeadVoice_MorphInstrument", 0.0f, 2.0f, 0.0f),
    /* 191 */ Integer("VFXLeadVoice_Note", 0.0f, 127.0f, 0.0f),
    /* 192 */ Real("VFXLeadVoice_Loudness", 0.0f, 1.0f, 1.0f),
    /* 193 */ Integer("VFXVoice1", 0.0f, 1.0f, 0.0f),
    /* 194 */ Real("VFXVoice1_PitchTransposition", 0.1f, 10.0f, 1.0f),
    /* 195 */ Real("VFXVoice1_Gain", 0.0f, 10.0f, 1.0f),
    /* 196 */ Real("VFXVoice1_Delay", 0.0f, 0.5f, 1.0f),
    /* 197 */ Ramp("VFXVoice1_TimbreMapping"),
    /* 198 */ Real("VFXVoice1_Panning", 0.0f, 1.0f, 0.5f),
    /* 199 */ Real("VFXVoice1_Morph", 0.0f, 1.0f, 0.0f),
    /* 200 */ Integer("VFXVoice1_MorphInstrument", 0.0f, 2.0f, 0.0f),
    /* 201 */ Integer("VFXVoice1_Note", -1.0f, 127.0f, 0.0f),
    /* 202 */ Real("VFXVoice1_Loudness", 0.0f, 1.0f, 1.0f),
    /* 203 */ Integer("VFXVoice2", 0.0f, 1.0f, 0.0f),
    /* 204 */ Real("VFXVoice2_PitchTransposition", 0.1f, 10.0f, 1.0f),
    /* 205 */ Real("VFXVoice2_Gain", 0.0f, 10.0f, 1.0f),
    /* 206 */ Real("VFXVoice2_Delay", 0.0f, 0.5f, 1.0f),
    /* 207 */ Ramp("VFXVoice2_TimbreMapping"),
    /* 208 */ Real("VFXVoice2_Panning", 0.0f, 1.0f, 0.5f),
    /* 209 */ Real("VFXVoice2_Morph", 0.0f, 1.0f, 0.0f),
    /* 210 */ Integer("VFXVoice2_MorphInstrument", 0.0f, 2.0f, 0.0f),
    /* 211 */ Integer("VFXVoice2_Note", -1.0f, 127.0f, 0.0f),
    /* 212 */ Real("VFXVoice2_Loudness", 0.0f, 1.0f, 1.0f),
    /* 213 */ Integer("VFXVoice3", 0.0f, 1.0f, 0.0f),
    /* 214 */ Real("VFXVoice3_PitchTransposition", 0.1f, 10.0f, 1.0f),
    /* 215 */ Real("VFXVoice3_Gain", 0.0f, 10.0f, 1.0f),
    /* 216 */ Real("VFXVoice3_Delay", 0.0f, 0.5f, 1.0f),
    /* 217 */ Ramp("VFXVoice3_TimbreMapping"),
    /* 218 */ Real("VFXVoice3_Panning", 0.0f, 1.0f, 0.5f),
    /* 219 */ Real("VFXVoice3_Morph", 0.0f, 1.0f, 0.0f),
    /* 220 */ Integer("VFXVoice3_MorphInstrument", 0.0f, 2.0f, 0.0f),
    /* 221 */ Integer("VFXVoice3_Note", -1.0f, 127.0f, 0.0f),
    /* 222 */ Real("VFXVoice3_Loudness", 0.0f, 1.0f, 1.0f),
    /* 223 */ Integer("VFXVoice4", 0.0f, 1.0f, 0.0f),
    /* 224 */ Real("VFXVoice4_PitchTransposition", 0.1f, 10.0f, 1.0f),
    /* 225 */ Real("VFXVoice4_Gain", 0.0f, 10.0f, 1.0f),
    /* 226 */ Real("VFXVoice4_Delay", 0.0f, 0.5f, 1.0f),
    /* 227 */ Ramp("VFXVoice4_TimbreMapping"),
    /* 228 */ Real("VFXVoice4_Panning", 0.0f, 1.0f, 0.5f),
    /* 229 */ Real("VFXVoice4_Morph", 0.0f, 1.0f, 0.0f),
    /* 230 */ Integer("VFXVoice4_MorphInstrument", 0.0f, 2.0f, 0.0f),
    /* 231 */ Integer("VFXVoice4_Note", -1.0f, 127.0f, 0.0f),
    /* 232 */ Real("VFXVoice4_Loudness", 0.0f, 1.0f, 1.0f),
    /* 233 */ FileName("OutputSoundFile"),
    /* 234 */ Float("SamplingRate", 1.0f, 44100.0f, 44100.0f),
    /* 235 */ Float("BeginEventTime", 0.0f, 100.0f, 0.0f),
    /* 236 */ Float("BeginSelectionTime", 0.0f, 10000.0f, 0.0f),
    /* 237 */ Float("EndSelectionTime", 0.0f, 10000.0f, 1000.0f),
    /* 238 */ Float("HybBeginSelectionTime", 0.0f, 100.0f, 0.0f),
    /* 239 */ Float("HybEndSelectionTime", 0.0f, 10000.0f, 1000.0f),
    /* 240 */ Switch("SameSpectralEnv", 0.0f),
    /* 241 */ FileName("InputSmsFile"),
    /* 242 */ FileName("InputSmsHybridFile"),
    /* 243 */ Switch("Hybridize", 0.0f),
    /* 244 */ Switch("Mix", 0.0f),
    /* 245 */ Plain("WindowType", S::kByte, L::kClamp, 0.0f, 12.0f, 11.0f),
    /* 246 */ Float("WindowSize", 1.0f, 64.0f, 2.0f),
    /* 247 */ Plain("FrameSize", S::kInt, L::kPowerOfTwo, 4.0f, 65536.0f, 256.0f),
    /* 248 */ Float("Overlap", 0.0f, 50.0f, 50.0f),
    /* 249 */ Switch("DiskCache", 1.0f),
    /* 250 */ Plain("SynthesisOutput", S::kByte, L::kNonNegative, 0.0f, 255.0f, 1.0f),
    /* 251 */ Plain("SynAttributeFlags", S::kInt, L::kTruncate, 0.0f, 0.0f, 193.0f),
    /* 252 */ Switch("NoUnvoicedTimeStretching", 0.0f),
    /* 253 */ FileName("OutputSmsFile"),
    /* 254 */ Switch("ImpulseResponse", 0.0f),
    /* 255 */ FileName("ImpulseResponseFile"),
    /* 256 */ Switch("AlignmentPhUBeginTimeSynchronization", 1.0f),
    /* 257 */ Switch("AlignmentPhUDurationSynchronization", 1.0f),
    /* 258 */ Switch("AlignmentUseRules", 1.0f),
    /* 259 */ FileName("LoopSmsFile"),
    /* 260 */ Plain("LoopSmsFileBeginTime", S::kDouble, L::kNonNegative, 0.0f, 0.0f, 0.0f),
    /* 261 */ Plain("LoopSmsFileEndTime", S::kDouble, L::kNonNegative, 0.0f, 0.0f, 0.0f),
    /* 262 */ FileName("TemplateSmsFile"),
    /* 263 */ Switch("SPPSynthesis", 0.0f),
    /* 264 */ Switch("PulseSynthesis", 0.0f),
    /* 265 */ Switch("ChoirTemplateSynthesis", 0.0f),
    /* 266 */ Switch("StereoSynthesis", 0.0f),
    /* 267 */ Switch("ChoirSynthesis", 0.0f),
};

}  // namespace

// Returns null outside 0 to kSynParameterCount - 1. CSynParameterSet dereferences the result
// directly, so its callers must pass a valid id.
const SynParameterInfo* SynParameterInfoOf(int32_t id) {
  return (id >= 0 && id < kSynParameterCount) ? &kTable[id] : nullptr;
}

// Null for the same out-of-range ids; otherwise the row's name, a string literal that lives for
// the whole program.
const char* SynParameterName(int32_t id) {
  const SynParameterInfo* info = SynParameterInfoOf(id);
  return info ? info->name : nullptr;
}

// Exact, case-sensitive match by linear search over all rows, where the first matching row wins. A
// null or unknown name gives -1. Example: "Amp" gives 1, and "amp" gives -1.
int32_t FindSynParameterId(const char* name) {
  if (!name) return -1;
  for (int32_t id = 0; id < kSynParameterCount; ++id) {
    if (std::strcmp(kTable[id].name, name) == 0) return id;
  }
  return -1;
}
