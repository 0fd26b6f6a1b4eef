#pragma once

#include <memory>

#include "state.h"

namespace ui::detail {
// By name (or atom); the class of the given instance first, else any of
// that name unless an exact match is asked.
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance, bool exact);
}  // namespace ui::detail
