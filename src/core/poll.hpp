#pragma once

#include <functional>

namespace gorvu {

// Called between blocks of a long computation. It may throw to abandon the computation (the
// binding layer throws when Ctrl-C was pressed); routines only have to be exception-safe.
using Poll = std::function<void()>;

inline const Poll kNoPoll = [] {};

}  // namespace gorvu
