#pragma once
#include "platform/os/NameList.h"

#include <functional>

namespace platform {

// Runs step, giving it the time its slice should end by, until it returns true. Work that
// outlasts one slice has the events that came meanwhile handled between its slices, so that
// the window goes on drawing and answering. When stillWanted, asked after each round of
// events, says no, the work is given up and the result is false.
bool runInSlices(const std::function<bool(StepDeadline)>& step, const std::function<bool()>& stillWanted);

} // namespace platform
