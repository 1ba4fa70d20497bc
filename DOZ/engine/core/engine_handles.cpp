/*
 * The instance's frame renderer (null when it has no frame step) and the process-wide engine mutex
 * are returned, and the instance argument is ignored for the mutex.
 */
#include "engine_handles.h"

#include "engine_lock.h"
#include "step/frame_step.h"
#include "syn_engine.h"

CSynFrameRenderer* GetFrameRenderer(CSynEngine& engine) {
  CSynFrameStep* step = engine.frameStep();
  return step != nullptr ? &step->renderer() : nullptr;
}

platform::RecursiveTimedMutex* GetMutexHandle(const CSynEngine& /*engine*/) { return engine::EngineMutexHandle(); }
