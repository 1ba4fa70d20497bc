// SynUnitPowerProbe: the mean power of a recorded unit part around one analysis frame, which
// the planning routines use to find the quietest point of a unit half. The engine instance
// implements it (it reads the part's samples from the singer's file by position, without a
// lock); tests supply their own.
//
// Threads: called during note rendering, on the instance's thread.
#pragma once

class CDBDataPhUPart;
class CDBSinger;

class SynUnitPowerProbe {
 public:
  virtual ~SynUnitPowerProbe() = default;
  // Mean of (sample / 32768)^2 over the analysis window centred on analysis frame
  // `position` of `part`; 1.0 when the part or the singer is missing.
  virtual float GetUnitPower(const CDBDataPhUPart* part, const CDBSinger* singer,
                             float position) const = 0;
};
