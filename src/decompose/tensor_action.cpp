#include "decompose/tensor_action.hpp"

#include <algorithm>

namespace gorvu {

namespace {

// Constants visited between two polls.
constexpr std::size_t kPollEvery = std::size_t{1} << 16;
// Columns of a block: three rows of it take 1.5 kB, so that the rows of all n fit in cache.
constexpr std::size_t kBlockColumns = 64;
// Blocks whose left columns have fewer than one non-zero coordinate in this many go column by
// column through their non-zero coordinates.
constexpr std::size_t kSparseShare = 8;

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

namespace {

// The n x k block of [x, v_p], k values per row.
std::vector<double> brackets_with_one(const std::vector<StructureConstant>& constants,
                                      const double* x, const double* v, std::size_t n,
                                      std::size_t k, const Poll& poll) {
  const std::vector<double> right = side_by_side(v, n, k);
  std::vector<double> out(n * k, 0.0);
  for_blocks(constants, k, poll,
             [&](const StructureConstant& c, std::size_t first, std::size_t count) {
               const double factor = x[c.i] * c.f;
               if (factor == 0.0) return;
               const double* from = right.data() + std::size_t{c.j} * k + first;
               double* to = out.data() + std::size_t{c.k} * k + first;
               for (std::size_t p = 0; p < count; ++p) to[p] += factor * from[p];
             });
  return out;
}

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

std::vector<double> TensorAction::brackets(const BracketPairs& pairs, const Poll& poll) const {
  const std::size_t k = pairs.count;
  std::vector<double> out;
  if (pairs.shared_left) {
    out = brackets_with_one(constants_, pairs.left, pairs.right, n_, k, poll);
  } else {
    std::vector<std::uint32_t> position(n_);
    for (std::size_t i = 0; i < n_; ++i) position[i] = static_cast<std::uint32_t>(i);
    add_brackets(constants_, pairs.left, pairs.right, n_, k, position, n_, poll, out);
  }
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
  std::size_t nonzeros = 0;
  for (std::size_t e = 0; e < n_ * k; ++e) nonzeros += u[e] != 0.0;
  if (nonzeros * kSparseShare > n_ * k) {
    std::vector<double> out;
    add_brackets(landing, u, w, n_, k, position, rows.size(), poll, out);
    return as_columns(out, rows.size(), k);
  }
  // columns u_p mostly zero: each visits only the constants of its non-zero coordinates
  std::vector<std::size_t> start(n_ + 1, 0);
  for (const StructureConstant& c : landing) ++start[c.i + 1];
  for (std::size_t i = 0; i < n_; ++i) start[i + 1] += start[i];
  std::vector<StructureConstant> by_first(landing.size());
  std::vector<std::size_t> next(start.begin(), start.end() - 1);
  for (const StructureConstant& c : landing) by_first[next[c.i]++] = c;
  std::vector<double> out(rows.size() * k, 0.0);
  for (std::size_t p = 0; p < k; ++p) {
    if (p % kBlockColumns == 0) poll();
    const double* up = u + p * n_;
    const double* wp = w + p * n_;
    double* to = out.data() + p * rows.size();
    for (std::size_t i = 0; i < n_; ++i) {
      if (up[i] == 0.0) continue;
      for (std::size_t e = start[i]; e < start[i + 1]; ++e) {
        const StructureConstant& c = by_first[e];
        to[position[c.k]] += c.f * (up[i] * wp[c.j]);
      }
    }
  }
  return out;
}

std::vector<std::uint32_t> TensorAction::commuting_elements() const {
  // the elements j that each i does not commute with, as compressed rows
  std::vector<std::size_t> start(n_ + 1, 0);
  for (const StructureConstant& c : constants_) ++start[c.i + 1];
  for (std::size_t i = 0; i < n_; ++i) start[i + 1] += start[i];
  std::vector<std::uint32_t> partners(constants_.size());
  std::vector<std::size_t> next(start.begin(), start.end() - 1);
  for (const StructureConstant& c : constants_) partners[next[c.i]++] = c.j;
  std::vector<std::uint32_t> chosen;
  std::vector<char> excluded(n_, 0);
  for (std::size_t i = 0; i < n_; ++i) {
    if (excluded[i]) continue;
    chosen.push_back(static_cast<std::uint32_t>(i));
    for (std::size_t e = start[i]; e < start[i + 1]; ++e) excluded[partners[e]] = 1;
  }
  return chosen;
}

TensorAction tensor_action_of(std::size_t n, const CoefficientTensor& tensor, OperatorKind kind) {
  std::vector<StructureConstant> constants;
  constants.reserve(tensor.values.size());
  for (std::size_t e = 0; e < tensor.values.size(); ++e) {
    const double f =
        kind == OperatorKind::AntiHermitian ? tensor.values[e].real() : -tensor.values[e].imag();
    if (f == 0.0) continue;
    constants.push_back({static_cast<std::uint32_t>(tensor.indices[3 * e]),
                         static_cast<std::uint32_t>(tensor.indices[3 * e + 1]),
                         static_cast<std::uint32_t>(tensor.indices[3 * e + 2]), f});
  }
  return TensorAction(n, std::move(constants));
}

}  // namespace gorvu
