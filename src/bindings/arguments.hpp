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

inline constexpr std::size_t kMaxParameters = 6;

class Arguments;

// When a routine runs without the interpreter lock, letting other Python threads run and polling
// for Ctrl-C: always (long computations), or when the work that its body counts is large. Below
// that a routine finishes faster than the lock changes hands.
enum class Lock { ReleaseWhenLarge, Release };

// A rough count of the values a routine will touch.
struct Work {
  double values;
};

template <Lock policy>
class Call;

// Whether a function is named in the module's __all__ or is a plain module attribute.
enum class Listing { InAll, AttributeOnly };

// One Python function: what Python sees of it, and the body that converts the arguments in
// parameter order, runs the routine and converts the result. The body takes the Call of the
// row's lock policy, checked when the table is compiled: a body of a ReleaseWhenLarge row cannot
// run its routine without saying how much work it has.
struct FunctionRow {
  const char* name;
  Listing listing;
  const char* message_name;  // starts every argument-matching error, e.g. "cross_py()"
  std::array<Parameter, kMaxParameters> parameters;  // in order; unused slots have no name
  const char* doc;
  Lock lock;
  PyRef (*released_body)(Call<Lock::Release>&) = nullptr;
  PyRef (*sized_body)(Call<Lock::ReleaseWhenLarge>&) = nullptr;

  template <Lock policy>
  consteval FunctionRow(const char* name, Listing listing, const char* message_name,
                        std::array<Parameter, kMaxParameters> parameters, const char* doc,
                        Lock lock, PyRef (*body)(Call<policy>&))
      : name(name),
        listing(listing),
        message_name(message_name),
        parameters(parameters),
        doc(doc),
        lock(lock) {
    if (lock != policy) throw "the row's lock policy differs from the one its body takes";
    if constexpr (policy == Lock::Release) {
      released_body = body;
    } else {
      sized_body = body;
    }
  }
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
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  // The argument object, or nullptr for an optional parameter that was not given.
  PyObject* object(std::size_t position) const { return values_[position].get(); }
  // The parameter's name, as the errors about its argument say it.
  const char* name(std::size_t position) const { return row_.parameters[position].name; }

  // The parameter kinds of the functions in __all__. A failed conversion is reported as a failure
  // of that parameter: a TypeError gains the prefix "argument '<name>': ".
  std::uint64_t size(std::size_t position);
  double real(std::size_t position);
  ComplexMatrix complex_matrix(std::size_t position);
  Basis basis(std::size_t position);
  CommutationTable commutation_table(std::size_t position);
  CoefficientTable coefficient_table(std::size_t position);

  // Work below this many values runs with the lock held.
  static constexpr double kLargeWork = 65536.0;

 protected:
  // Runs routine(values..., poll) once every argument is converted: `values` is a braced
  // std::tuple{...} of the conversions, which run in the order written. With `release`, other
  // Python threads run meanwhile and the poll lets Ctrl-C interrupt.
  template <typename Routine, typename... Values>
  auto run_routine(Routine routine, const std::tuple<Values...>& values, bool release) {
    static_assert(std::is_invocable_v<Routine, const Values&..., const Poll&>,
                  "a routine takes a Poll as its last parameter and calls it as it works");
    flags_.restore();
    const auto invoke = [&](const Poll& poll) {
      return std::apply([&](const Values&... converted) { return routine(converted..., poll); },
                        values);
    };
    if (!release) return invoke(kNoPoll);
    LockRelease unlocked;
    return invoke([&unlocked] { unlocked.check_signals(); });
  }

 private:
  template <typename Convert>
  auto convert(std::size_t position, Convert convert);

  const FunctionRow& row_;
  std::array<PyRef, kMaxParameters> values_;
  WriteableFlags flags_;
};

// The arguments of a call whose routine always runs without the lock.
template <>
class Call<Lock::Release> : public Arguments {
 public:
  using Arguments::Arguments;

  template <typename Routine, typename... Values>
  auto run(Routine routine, const std::tuple<Values...>& values) {
    return run_routine(routine, values, true);
  }
};

// The arguments of a call whose routine runs without the lock when its work is large: the body
// says how much with every run.
template <>
class Call<Lock::ReleaseWhenLarge> : public Arguments {
 public:
  using Arguments::Arguments;

  template <typename Routine, typename... Values>
  auto run(Routine routine, const std::tuple<Values...>& values, Work work) {
    return run_routine(routine, values, !(work.values < kLargeWork));
  }
};

}  // namespace gorvu::py
