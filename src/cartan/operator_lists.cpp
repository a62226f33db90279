// The routines of this folder for an OperatorList: each kind goes to its own overload, and string
// results keep the form of the strings they came from.

#include <optional>
#include <utility>
#include <variant>

#include "cartan/cartan.hpp"

namespace gorvu {

namespace {

// Takes the sums by value so that callers can move a result in; the form is copied, and the list
// does not depend on the argument it came from.
OperatorList in_form(StringSums sums, const StringForm& form) {
  return SumsOfStrings{std::move(sums), form};
}

// An absent result stays absent instead of turning into an empty list, which would read as a
// result with no elements.
std::optional<OperatorList> in_form(std::optional<StringSums> sums, const StringForm& form) {
  if (!sums) return std::nullopt;
  return in_form(std::move(*sums), form);
}

}  // namespace

OperatorList with_images(const OperatorList& algebra, const Involution& involution) {
  // The calls here rely on the SparseBasis overload being declared in the header: a SparseBasis
  // also converts to an OperatorList, so without it this function would call itself without end.
  if (const auto* matrices = std::get_if<SparseBasis>(&algebra)) {
    return with_images(*matrices, involution);
  }
  const SumsOfStrings& strings = std::get<SumsOfStrings>(algebra);
  return in_form(with_images(strings.sums, strings.form, involution), strings.form);
}

CartanSplit<OperatorList> cartan_decomposition(const OperatorList& algebra_and_images,
                                               std::size_t count, const Poll& poll) {
  if (const auto* matrices = std::get_if<SparseBasis>(&algebra_and_images)) {
    // count is passed on as it is. The split cannot be returned directly, because its parts have
    // the concrete type; the braces below convert them one by one.
    CartanSplit<SparseBasis> split = cartan_decomposition(*matrices, count, poll);
    return {std::move(split.k), std::move(split.m)};
  }
  const SumsOfStrings& strings = std::get<SumsOfStrings>(algebra_and_images);
  CartanSplit<StringSums> split = cartan_decomposition(strings.sums, count, strings.form, poll);
  return {in_form(std::move(split.k), strings.form), in_form(std::move(split.m), strings.form)};
}

HorizontalSplit<OperatorList> horizontal_cartan_subalgebra(const OperatorList& k_and_m,
                                                           std::size_t k_count, const Poll& poll) {
  if (const auto* matrices = std::get_if<SparseBasis>(&k_and_m)) {
    HorizontalSplit<SparseBasis> split = horizontal_cartan_subalgebra(*matrices, k_count, poll);
    return {std::move(split.a), std::move(split.rest)};
  }
  const SumsOfStrings& strings = std::get<SumsOfStrings>(k_and_m);
  // The form is used twice: the routine needs it to read the strings, and both parts of the result
  // carry it on.
  HorizontalSplit<StringSums> split =
      horizontal_cartan_subalgebra(strings.sums, k_count, strings.form, poll);
  return {in_form(std::move(split.a), strings.form), in_form(std::move(split.rest), strings.form)};
}

KakResult<OperatorList> kak(const OperatorList& operators, std::size_t k_count, const Poll& poll) {
  if (const auto* matrices = std::get_if<SparseBasis>(&operators)) {
    KakResult<SparseBasis> found = kak(*matrices, k_count, poll);
    // residual and iterations are plain numbers and pass through unchanged in both branches; just
    // the operators are wrapped.
    return {std::move(found.kappa), std::move(found.h), found.residual, found.iterations};
  }
  const SumsOfStrings& strings = std::get<SumsOfStrings>(operators);
  KakResult<StringSums> found = kak(strings.sums, k_count, strings.form, poll);
  return {in_form(std::move(found.kappa), strings.form), in_form(std::move(found.h), strings.form),
          found.residual, found.iterations};
}

Commutant<OperatorList> commutant(const OperatorList& generators, std::size_t max_dim,
                                  const Poll& poll) {
  if (const auto* matrices = std::get_if<SparseBasis>(&generators)) {
    Commutant<SparseBasis> found = commutant(*matrices, max_dim, poll);
    // Unwrapped by hand, since the optionals hold the concrete type: a part that was not computed
    // must stay empty and must not be dereferenced.
    std::optional<OperatorList> basis, centre;
    if (found.basis) basis = std::move(*found.basis);
    if (found.centre) centre = std::move(*found.centre);
    return {std::move(found.generators), std::move(basis), std::move(centre), found.single_strings,
            found.exponent};
  }
  const SumsOfStrings& strings = std::get<SumsOfStrings>(generators);
  Commutant<StringSums> found = commutant(strings.sums, strings.form, max_dim, poll);
  // generators is not optional and takes the first in_form; basis and centre take the overload
  // that keeps an absent value absent.
  return {in_form(std::move(found.generators), strings.form),
          in_form(std::move(found.basis), strings.form),
          in_form(std::move(found.centre), strings.form), found.single_strings, found.exponent};
}

}  // namespace gorvu
