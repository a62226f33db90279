#include "decompose/tensor_action.hpp"

#include <algorithm>

namespace gorvu {

namespace {

// Constants visited between two polls.
constexpr std::size_t kPollEvery = std::size_t{1} << 16;
// Columns of a block: three rows of it take 1.5 kB, so that the rows of all n fit in cache.
constexpr std::size_t kBlockColumns = 64;

// The n x k column-major block as k values per row (row-major), and back.
std::vector<double> side_by_side(const double* columns, std::size_t n, std::size_t k) {
  std::vector<double> rows(n * k);
  for (std::size_t p = 0; p < k; ++p) {
    for (std::size_t i = 0; i < n; ++i) rows[i * k + p] = columns[p * n + i];
  }
  return rows;
}

std::vector<double> as_columns(const std::vector<double>& rows, std::size_t n, std::size_t k) {
  std::vector<double> columns(n * k);
  for (std::size_t p = 0; p < k; ++p) {
    for (std::size_t i = 0; i < n; ++i) columns[p * n + i] = rows[i * k + p];
  }
  return columns;
}

// Runs `add(constant, first, count)` for every constant and every block of columns, the blocks
// narrow enough that the rows they touch stay in cache.
template <typename Add>
void for_blocks(const std::vector<StructureConstant>& constants, std::size_t k, const Poll& poll,
                Add add) {
  for (std::size_t first = 0; first < k; first += kBlockColumns) {
    const std::size_t count = std::min(kBlockColumns, k - first);
    for (std::size_t e = 0; e < constants.size(); ++e) {
      if (e % kPollEvery == 0) poll();
      add(constants[e], first, count);
    }
  }
}

}  // namespace

double TensorAction::adjoint(const std::vector<double>& x, std::vector<double>& matrix,
                             const Poll& poll) const {
  matrix.assign(n_ * n_, 0.0);
  for (std::size_t e = 0; e < constants_.size(); ++e) {
    if (e % kPollEvery == 0) poll();
    const StructureConstant& c = constants_[e];
    matrix[c.k + n_ * c.j] += x[c.i] * c.f;
  }
  return 0.0;
}

std::vector<double> TensorAction::brackets_with(const std::vector<double>& x, const double* v,
                                                std::size_t k, const Poll& poll) const {
  const std::vector<double> right = side_by_side(v, n_, k);
  std::vector<double> out(n_ * k, 0.0);
  for_blocks(constants_, k, poll,
             [&](const StructureConstant& c, std::size_t first, std::size_t count) {
               const double factor = x[c.i] * c.f;
               if (factor == 0.0) return;
               const double* from = right.data() + std::size_t{c.j} * k + first;
               double* to = out.data() + std::size_t{c.k} * k + first;
               for (std::size_t p = 0; p < count; ++p) to[p] += factor * from[p];
             });
  return as_columns(out, n_, k);
}

namespace {

// out (rows x k, k values per row) += f u_i w_j on row `position[k]` for every constant.
void add_brackets(const std::vector<StructureConstant>& constants, const double* u, const double* w,
                  std::size_t n, std::size_t k, const std::vector<std::uint32_t>& position,
                  std::size_t rows, const Poll& poll, std::vector<double>& out) {
  const std::vector<double> left = side_by_side(u, n, k);
  const std::vector<double> right = side_by_side(w, n, k);
  out.assign(rows * k, 0.0);
  for_blocks(constants, k, poll,
             [&](const StructureConstant& c, std::size_t first, std::size_t count) {
               const double* a = left.data() + std::size_t{c.i} * k + first;
               const double* b = right.data() + std::size_t{c.j} * k + first;
               double* to = out.data() + std::size_t{position[c.k]} * k + first;
               for (std::size_t p = 0; p < count; ++p) to[p] += c.f * (a[p] * b[p]);
             });
}

}  // namespace

std::vector<double> TensorAction::brackets(const double* u, const double* w, std::size_t k,
                                           const Poll& poll) const {
  std::vector<std::uint32_t> position(n_);
  for (std::size_t i = 0; i < n_; ++i) position[i] = static_cast<std::uint32_t>(i);
  std::vector<double> out;
  add_brackets(constants_, u, w, n_, k, position, n_, poll, out);
  return as_columns(out, n_, k);
}

std::vector<double> TensorAction::brackets_at(const double* u, const double* w, std::size_t k,
                                              const std::vector<std::uint32_t>& rows,
                                              const Poll& poll) const {
  constexpr std::uint32_t kAbsent = UINT32_MAX;
  std::vector<std::uint32_t> position(n_, kAbsent);
  for (std::size_t i = 0; i < rows.size(); ++i) position[rows[i]] = static_cast<std::uint32_t>(i);
  std::vector<StructureConstant> landing;
  for (const StructureConstant& c : constants_) {
    if (position[c.k] != kAbsent) landing.push_back(c);
  }
  std::vector<double> out;
  add_brackets(landing, u, w, n_, k, position, rows.size(), poll, out);
  return as_columns(out, rows.size(), k);
}

}  // namespace gorvu
