// Handles of an engine instance for code outside its frame step: the frame renderer of its
// current run and the engine mutex it takes (see engine_lock.h).
//
// Ownership: both are borrowed. The renderer lives from CSynEngine::Start to Stop; the
// mutex is the process's. Call on the thread that drives the instance.
#pragma once

class CSynEngine;
class CSynFrameRenderer;

namespace platform {
class RecursiveTimedMutex;
}

// The renderer that Start built, or null while the instance is not started.
CSynFrameRenderer* GetFrameRenderer(CSynEngine& engine);
// The engine mutex the instance takes: one per process, shared by every instance; null
// while it is closed (before DOZInitialize and after DOZTerminate).
platform::RecursiveTimedMutex* GetMutexHandle(const CSynEngine& engine);
