#pragma once

// bindings: the only code that sees Python and NumPy. Converts arguments and results and calls
// the routines of every other folder; nothing below it includes it.

#include <array>
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "bindings/lock_release.hpp"
#include "bindings/py_ref.hpp"
#include "bindings/writeable_flags.hpp"
#include "core/index_map.hpp"
#include "core/matrix.hpp"
#include "core/poll.hpp"

namespace gorvu::py {

struct Parameter {
  const char* name = nullptr;
  bool required = true;
};

inline constexpr std::size_t kMaxParameters = 4;

class Arguments;

// When a routine runs without the interpreter lock: always (long computations), or when its
// inputs are large. Below that a routine finishes faster than the lock changes hands.
enum class Lock { ReleaseWhenLarge, Release };

// Whether a function is named in the module's __all__ or is a plain module attribute.
enum class Listing { InAll, AttributeOnly };

// One Python function: what Python sees of it, and the body that converts the arguments in
// parameter order, runs the routine and converts the result.
struct FunctionRow {
  const char* name;
  Listing listing;
  const char* message_name;  // starts every argument-matching error, e.g. "cross_py()"
  std::array<Parameter, kMaxParameters> parameters;  // in order; unused slots have no name
  const char* doc;
  Lock lock;
  PyRef (*body)(Arguments& arguments);
};

// The road of every call: match the arguments, run the row's body, and turn any failure into the
// Python exception it stands for. No C++ exception leaves it.
PyObject* call(const FunctionRow& row, PyObject* args, PyObject* kwargs) noexcept;

// Interns the parameter names of every row once, for the keyword lookups of every call.
void intern_parameter_names(std::span<const FunctionRow> rows);

// The arguments of one call: matched to the row's parameters when constructed (throwing with the
// matching TypeError pending), then converted one at a time in parameter order. Input arrays are
// read-only until the routine runs (see WriteableFlags).
class Arguments {
 public:
  Arguments(const FunctionRow& row, PyObject* args, PyObject* kwargs);

  // The argument object, or nullptr for an optional parameter that was not given.
  PyObject* object(std::size_t position) const { return values_[position].get(); }

  // Adds to the rough count of values that the routine will touch (see run()).
  void count_work(double values) { work_ += values; }

  // The nine functions' parameter kinds. A failed conversion is reported as a failure of that
  // parameter: a TypeError gains the prefix "argument '<name>': ".
  std::uint64_t size(std::size_t position);
  double real(std::size_t position);
  ComplexMatrix complex_matrix(std::size_t position);
  Basis basis(std::size_t position);
  CommutationTable commutation_table(std::size_t position);
  CoefficientTable coefficient_table(std::size_t position);

  // Runs routine(values..., poll), or routine(values...) for a routine that takes no poll, once
  // every argument is converted: `values` is a braced std::tuple{...} of the conversions, which
  // run in the order written. Without the lock other Python threads run meanwhile, and the poll
  // lets Ctrl-C interrupt.
  template <typename Routine, typename... Values>
  auto run(Routine routine, const std::tuple<Values...>& values) {
    flags_.restore();
    const auto invoke = [&](const Poll& poll) {
      return std::apply(
          [&](const Values&... converted) {
            if constexpr (std::is_invocable_v<Routine, const Values&..., const Poll&>) {
              return routine(converted..., poll);
            } else {
              return routine(converted...);
            }
          },
          values);
    };
    if (row_.lock == Lock::ReleaseWhenLarge && work_ < kLargeWork) return invoke(kNoPoll);
    LockRelease unlocked;
    return invoke([&unlocked] { unlocked.check_signals(); });
  }

 private:
  template <typename Convert>
  auto convert(std::size_t position, Convert convert);

  // Inputs whose routines may run with the lock held: a rough count of the values they touch.
  static constexpr double kLargeWork = 65536.0;

  const FunctionRow& row_;
  std::array<PyRef, kMaxParameters> values_;
  WriteableFlags flags_;
  double work_ = 0.0;
};

}  // namespace gorvu::py
