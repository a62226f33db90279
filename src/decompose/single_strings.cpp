#include "decompose/single_strings.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "decompose/closedness.hpp"
#include "decompose/disjoint_sets.hpp"
#include "decompose/real_columns.hpp"
#include "decompose/root_spaces.hpp"
#include "decompose/root_system.hpp"

namespace gorvu {

namespace {

using blas::Op;

// Strings on up to this many sites are held as two 32-bit words.
constexpr std::size_t kMaxSites = 32;
// Codes (2 bits a site) up to this many bits index a table of units (4 MB); longer ones go
// through a hash table.
constexpr std::size_t kTableBits = 20;
// Entries of a block's weighted sum of projectors on the parts: at most kUnlinked (of the largest
// weight) is rounding, at least kLinked joins two strings; between, the block keeps its columns.
constexpr double kUnlinked = 1e-12;
constexpr double kLinked = 1e-6;
// An eigenvalue of that sum this close to its weight names the part.
constexpr double kWeightTolerance = 1e-6;

// A Pauli string W(x, z) = X^x Z^z, site q at bit q.
struct Bits {
  std::uint32_t x;
  std::uint32_t z;
};

bool odd(std::uint32_t v) { return (std::popcount(v) & 1) != 0; }

bool anticommute(Bits p, Bits q) { return odd((p.x & q.z) ^ (p.z & q.x)); }

Bits times(Bits p, Bits q) { return {p.x ^ q.x, p.z ^ q.z}; }

// The units of a set of strings by string.
class StringIndex {
 public:
  StringIndex(const std::vector<Bits>& strings, std::size_t sites) : sites_(sites) {
    const std::size_t bits = 2 * sites;
    if (bits <= kTableBits) {
      table_.assign(std::size_t{1} << bits, StringSet::kAbsent);
    } else {
      std::size_t capacity = 16;
      while (capacity < 2 * strings.size()) capacity *= 2;
      shift_ = 64u - static_cast<unsigned>(std::countr_zero(capacity));
      keys_.assign(capacity, 0);
      values_.assign(capacity, StringSet::kAbsent);
    }
    for (std::size_t k = 0; k < strings.size(); ++k) {
      const std::uint64_t c = code(strings[k]);
      if (!table_.empty()) {
        table_[c] = static_cast<std::uint32_t>(k);
        continue;
      }
      std::size_t slot = slot_of(c);
      while (values_[slot] != StringSet::kAbsent) slot = (slot + 1) & (keys_.size() - 1);
      keys_[slot] = c;
      values_[slot] = static_cast<std::uint32_t>(k);
    }
  }

  // The unit of string s, or StringSet::kAbsent.
  std::uint32_t find(Bits s) const {
    const std::uint64_t c = code(s);
    if (!table_.empty()) return table_[c];
    for (std::size_t slot = slot_of(c);; slot = (slot + 1) & (keys_.size() - 1)) {
      if (values_[slot] == StringSet::kAbsent || keys_[slot] == c) return values_[slot];
    }
  }

 private:
  std::uint64_t code(Bits s) const { return s.x | (std::uint64_t{s.z} << sites_); }
  std::size_t slot_of(std::uint64_t c) const {
    return static_cast<std::size_t>((c * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  std::size_t sites_;
  std::vector<std::uint32_t> table_;
  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> values_;
  unsigned shift_ = 0;
};

// The units U_k = s_k W(x_k, z_k), one string each.
struct UnitStrings {
  std::vector<Bits> bits;
  std::vector<Complex> phase;
  std::size_t sites;
};

std::optional<UnitStrings> unit_strings(const StringSums& units, const StringForm& form) {
  const StringSet& strings = units.strings;
  if (form.letters != Letters::Pauli || strings.d() != 2 || strings.sites() > kMaxSites ||
      strings.key_words() != 2 || units.sums.empty()) {
    return std::nullopt;
  }
  UnitStrings found{{}, {}, strings.sites()};
  std::vector<unsigned char> seen(strings.size(), 0);
  for (const StringSum& sum : units.sums) {
    if (sum.ids.size() != 1 || seen[sum.ids[0]]) return std::nullopt;
    seen[sum.ids[0]] = 1;
    const std::span<const Word> key = strings.key(sum.ids[0]);
    found.bits.push_back({static_cast<std::uint32_t>(key[0]), static_cast<std::uint32_t>(key[1])});
    found.phase.push_back(sum.values[0]);
  }
  return found;
}

// i [U_p, U_q] = f U_r for anticommuting units, r the unit of their product: i s_p s_q
// (W_p W_q - W_q W_p) = 2 i s_p s_q (-1)^(z_p . x_q) W_r, read against U_r.
double constant(const UnitStrings& units, std::uint32_t p, std::uint32_t q, std::uint32_t r) {
  const double sign = odd(units.bits[p].z & units.bits[q].x) ? -2.0 : 2.0;
  const Complex value = multiply(multiply(units.phase[p], units.phase[q]), Complex{0.0, sign});
  return multiply(conjugate(units.phase[r]), value).real();
}

// The span of a set S of strings is closed under the bracket exactly when the product of every
// anticommuting pair is in S. That needs only the pairs with a few generators: when ad_g maps S
// into itself for every g of G, so does ad_x for every x of the algebra that G generates (ad_[x, y]
// = [ad_x, ad_y]), and when that algebra holds S, [S, S] lies in span S. G grows from the first
// string by the first string not yet reached by brackets with G; every string is bracketed once
// with every generator, |S| |G| products in all.
bool closed(const UnitStrings& units, const StringIndex& index, const Poll& poll) {
  const std::size_t n = units.bits.size();
  const Bits* s = units.bits.data();
  std::vector<std::uint32_t> generators;
  std::vector<unsigned char> reached(n, 0);
  std::vector<std::uint32_t> order;  // reached strings, in the order reached
  std::vector<std::size_t> done;     // per reached string: the generators it was bracketed with
  PollEvery every(poll);
  const auto reach = [&](std::uint32_t k) {
    reached[k] = 1;
    order.push_back(k);
    done.push_back(0);
  };
  for (std::uint32_t next = 0;; ++next) {
    while (next < n && reached[next]) ++next;
    if (next == n) return true;
    generators.push_back(next);
    reach(next);
    // until every reached string has been bracketed with every generator
    for (bool moved = true; moved;) {
      moved = false;
      for (std::size_t e = 0; e < order.size(); ++e) {
        const Bits p = s[order[e]];
        for (; done[e] < generators.size(); ++done[e]) {
          const Bits g = s[generators[done[e]]];
          if (!anticommute(p, g)) continue;
          const std::uint32_t q = index.find(times(p, g));
          if (q == StringSet::kAbsent) return false;
          if (!reached[q]) reach(q);
          moved = true;
        }
        every.step(generators.size());
      }
    }
  }
}

// Refuses a span that is not closed with the measure of the general route: for its generic unit
// h = sum_k y_k U_k, i [h, U_j] leaves the span by 2 sqrt(sum y_k^2) over the k whose product with
// U_j is missing.
void require_closed(const UnitStrings& units, const StringIndex& index, const Poll& poll) {
  if (closed(units, index, poll)) return;
  const std::size_t n = units.bits.size();
  const Bits* s = units.bits.data();
  const std::vector<double> y = generic_unit(n);
  PollEvery every(poll);
  double outside = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    double squares = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
      if (anticommute(s[k], s[j]) && index.find(times(s[k], s[j])) == StringSet::kAbsent) {
        squares += y[k] * y[k];
      }
    }
    outside = std::max(outside, 2.0 * std::sqrt(squares));
    every.step(n);
  }
  require_inside(outside);
}

// The strings other than the torus, in blocks of those that anticommute with the same strings of
// it: ad_T_a maps each block into itself, by a signed permutation (times 2) where the block's
// strings anticommute with T_a and by zero elsewhere.
class PauliBlocks final : public WeightBlocks {
 public:
  // Takes the torus greedily (each string that commutes with all taken before it), so that every
  // other string anticommutes with one of it: the centraliser of the torus is its span, a Cartan
  // subalgebra. None when that fails.
  static std::optional<PauliBlocks> of(const UnitStrings& units, const StringIndex& index,
                                       const Poll& poll) {
    const std::size_t n = units.bits.size();
    PauliBlocks blocks;
    PollEvery every(poll);
    for (std::size_t k = 0; k < n; ++k) {
      const bool commutes =
          std::none_of(blocks.torus_.begin(), blocks.torus_.end(),
                       [&](std::uint32_t t) { return anticommute(units.bits[t], units.bits[k]); });
      if (commutes) blocks.torus_.push_back(static_cast<std::uint32_t>(k));
      every.step(blocks.torus_.size());
    }
    const std::size_t r = blocks.torus_.size();
    const std::size_t words = (r + 63) / 64;
    std::vector<std::uint64_t> pattern(n * words, 0);
    std::vector<std::uint32_t> others;
    for (std::size_t k = 0; k < n; ++k) {
      std::uint64_t* bits = &pattern[k * words];
      for (std::size_t a = 0; a < r; ++a) {
        if (anticommute(units.bits[blocks.torus_[a]], units.bits[k])) {
          bits[a / 64] |= std::uint64_t{1} << (a % 64);
        }
      }
      const bool in_torus = std::binary_search(blocks.torus_.begin(), blocks.torus_.end(), k);
      if (std::all_of(bits, bits + words, [](std::uint64_t w) { return w == 0; }) != in_torus) {
        return std::nullopt;
      }
      if (!in_torus) others.push_back(static_cast<std::uint32_t>(k));
      every.step(r);
    }
    const auto pattern_of = [&](std::uint32_t k) { return &pattern[k * words]; };
    std::stable_sort(others.begin(), others.end(), [&](std::uint32_t p, std::uint32_t q) {
      return std::lexicographical_compare(pattern_of(p), pattern_of(p) + words, pattern_of(q),
                                          pattern_of(q) + words);
    });
    std::vector<std::uint32_t> local(n, 0);
    for (std::size_t start = 0, end = 0; start < others.size(); start = end) {
      poll();
      end = start + 1;
      while (end < others.size() &&
             std::equal(pattern_of(others[start]), pattern_of(others[start]) + words,
                        pattern_of(others[end]))) {
        ++end;
      }
      std::vector<std::uint32_t> members(others.begin() + static_cast<std::ptrdiff_t>(start),
                                         others.begin() + static_cast<std::ptrdiff_t>(end));
      for (std::size_t p = 0; p < members.size(); ++p)
        local[members[p]] = static_cast<std::uint32_t>(p);
      std::vector<std::uint32_t> support;
      for (std::size_t a = 0; a < r; ++a) {
        if ((pattern_of(members[0])[a / 64] >> (a % 64)) & 1u)
          support.push_back(static_cast<std::uint32_t>(a));
      }
      // T_a P is a string of the set (closed) with the pattern of P
      std::vector<Move> moves;
      moves.reserve(support.size() * members.size());
      for (std::uint32_t a : support) {
        const std::uint32_t t = blocks.torus_[a];
        for (std::uint32_t p : members) {
          const std::uint32_t q = index.find(times(units.bits[t], units.bits[p]));
          moves.push_back({local[q], constant(units, t, p, q)});
        }
      }
      blocks.members_.push_back(std::move(members));
      blocks.support_.push_back(std::move(support));
      blocks.moves_.push_back(std::move(moves));
    }
    return blocks;
  }

  std::size_t rank() const override { return torus_.size(); }
  std::size_t blocks() const override { return members_.size(); }
  std::size_t size(std::size_t block) const override { return members_[block].size(); }

  RealColumns adjoint(std::size_t block, const std::vector<double>& x) const override {
    const std::size_t b = size(block);
    RealColumns ad(b, b);
    const std::vector<Move>& moves = moves_[block];
    for (std::size_t s = 0; s < support_[block].size(); ++s) {
      const double along = x[support_[block][s]];
      for (std::size_t p = 0; p < b; ++p) {
        const Move& move = moves[s * b + p];
        ad(move.target, p) += along * move.f;
      }
    }
    return ad;
  }

  RealColumns turns(std::size_t block, const RealColumns& planes,
                    std::vector<double>& misfit) const override {
    const std::size_t b = size(block);
    const std::size_t m = planes.cols / 2;
    // the planes side by side, m values a string, so that the inner loop runs over contiguous ones
    std::vector<double> u(b * m);
    std::vector<double> w(b * m);
    for (std::size_t j = 0; j < m; ++j) {
      for (std::size_t p = 0; p < b; ++p) {
        u[p * m + j] = planes(p, 2 * j);
        w[p * m + j] = planes(p, 2 * j + 1);
      }
    }
    RealColumns alpha(rank(), m);
    misfit.assign(m, 0.0);
    std::vector<double> along(m);
    std::vector<double> whole(m);
    const std::vector<Move>& moves = moves_[block];
    for (std::size_t s = 0; s < support_[block].size(); ++s) {
      std::fill(along.begin(), along.end(), 0.0);
      std::fill(whole.begin(), whole.end(), 0.0);
      for (std::size_t p = 0; p < b; ++p) {
        const Move& move = moves[s * b + p];
        const double* from = &u[p * m];
        const double* to = &w[std::size_t{move.target} * m];
        for (std::size_t j = 0; j < m; ++j) {
          const double v = move.f * from[j];
          along[j] += to[j] * v;
          whole[j] += v * v;
        }
      }
      for (std::size_t j = 0; j < m; ++j) {
        alpha(support_[block][s], j) = along[j];
        misfit[j] += std::max(0.0, whole[j] - along[j] * along[j]);
      }
    }
    return alpha;
  }

  const std::vector<std::uint32_t>& torus() const { return torus_; }
  const std::vector<std::uint32_t>& members(std::size_t block) const { return members_[block]; }

 private:
  // ad_T_a of member p: f times member `target`
  struct Move {
    std::uint32_t target;
    double f;
  };

  std::vector<std::uint32_t> torus_;
  std::vector<std::vector<std::uint32_t>> members_;
  std::vector<std::vector<std::uint32_t>>
      support_;                           // the torus strings each block anticommutes with
  std::vector<std::vector<Move>> moves_;  // support s, member p at s * b + p
};

SparseCoordinates coordinates_of(const double* v, const std::vector<std::uint32_t>& units,
                                 const std::vector<std::size_t>& rows) {
  SparseCoordinates out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (v[i] == 0.0) continue;
    out.index.push_back(units[rows[i]]);
    out.value.push_back(v[i]);
  }
  return out;
}

// Orthonormal bases of the shares of the parts in one block (orthogonal subspaces that span it,
// each given by orthonormal columns over the block's units): as short vectors where the shares
// allow. Their projectors, weighted by 1, 2, ..., join strings into groups that no projector
// crosses; each share is then the span of eigenvectors of its weight within the groups. Without a
// clear gap between rounding and links, each share keeps its columns.
void add_short_bases(const std::vector<RealColumns>& shares,
                     const std::vector<std::uint32_t>& units, const blas::ThreadScope& scope,
                     std::vector<std::vector<SparseCoordinates>>& bases) {
  const std::size_t b = units.size();
  std::vector<std::size_t> all(b);
  for (std::size_t i = 0; i < b; ++i) all[i] = i;
  const auto keep_columns = [&] {
    for (std::size_t s = 0; s < shares.size(); ++s) {
      for (std::size_t c = 0; c < shares[s].cols; ++c) {
        bases[s].push_back(coordinates_of(shares[s].column(c), units, all));
      }
    }
  };
  const auto held = std::count_if(shares.begin(), shares.end(),
                                  [](const RealColumns& share) { return share.cols > 0; });
  if (held == 1) {  // the whole block: its strings themselves
    for (std::size_t s = 0; s < shares.size(); ++s) {
      if (shares[s].cols == 0) continue;
      if (shares[s].cols != b) return keep_columns();
      const double one = 1.0;
      for (std::size_t i = 0; i < b; ++i) bases[s].push_back(coordinates_of(&one, units, {i}));
    }
    return;
  }
  RealColumns weighted(b, b);
  for (std::size_t s = 0; s < shares.size(); ++s) {
    if (shares[s].cols == 0) continue;
    RealColumns scaled_share = shares[s];
    for (double& v : scaled_share.values) v *= static_cast<double>(s + 1);
    blas::dgemm(scope, Op::None, Op::Transpose, b, b, shares[s].cols, 1.0,
                scaled_share.values.data(), b, shares[s].values.data(), b, 1.0,
                weighted.values.data(), b);
  }
  const double top = static_cast<double>(shares.size());
  DisjointSets groups(b);
  for (std::size_t j = 0; j < b; ++j) {
    for (std::size_t i = 0; i < b; ++i) {
      const double entry = std::abs(weighted(i, j));
      if (entry > kUnlinked * top && entry < kLinked * top) return keep_columns();
      if (entry >= kLinked * top) groups.join(i, j);
    }
  }
  std::vector<std::vector<SparseCoordinates>> found(shares.size());
  for (const std::vector<std::size_t>& group : groups.groups()) {
    RealColumns block(group.size(), group.size());
    for (std::size_t q = 0; q < group.size(); ++q) {
      for (std::size_t p = 0; p < group.size(); ++p) block(p, q) = weighted(group[p], group[q]);
    }
    const SymmetricEigen eigen = symmetric_eigen(scope, std::move(block));
    for (std::size_t c = 0; c < group.size(); ++c) {
      const double weight = std::round(eigen.values[c]);
      if (std::abs(eigen.values[c] - weight) > kWeightTolerance || weight < 1.0 || weight > top) {
        return keep_columns();
      }
      found[static_cast<std::size_t>(weight) - 1].push_back(
          coordinates_of(eigen.vectors.column(c), units, group));
    }
  }
  for (std::size_t s = 0; s < shares.size(); ++s) {
    if (found[s].size() != shares[s].cols) return keep_columns();
  }
  for (std::size_t s = 0; s < shares.size(); ++s) {
    for (SparseCoordinates& v : found[s]) bases[s].push_back(std::move(v));
  }
}

std::vector<Component<std::vector<SparseCoordinates>>> parts_of(const PauliBlocks& blocks,
                                                                const BlockPlanes& found,
                                                                const blas::ThreadScope& scope,
                                                                const Poll& poll) {
  const std::size_t r = blocks.rank();
  std::vector<SimpleIdeal> ideals = simple_ideals_of_many(found.roots, found.height, scope, poll);
  const RealColumns centre = centre_coordinates(r, ideals, scope);
  // shares: the ideals, then the centre
  const std::size_t count = ideals.size() + 1;
  std::vector<std::size_t> ideal_of(found.roots.cols);
  for (std::size_t i = 0; i < ideals.size(); ++i) {
    for (std::size_t p : ideals[i].planes) ideal_of[p] = i;
  }
  std::vector<std::vector<SparseCoordinates>> bases(count);
  for (std::size_t block = 0; block < blocks.blocks(); ++block) {
    poll();
    const RealColumns& planes = found.planes[block];
    std::vector<RealColumns> shares(count, RealColumns(planes.rows, 0));
    for (std::size_t p = 0; 2 * p < planes.cols; ++p) {
      RealColumns& share = shares[ideal_of[found.first[block] + p]];
      share.append(planes.column(2 * p));
      share.append(planes.column(2 * p + 1));
    }
    add_short_bases(shares, blocks.members(block), scope, bases);
  }
  std::vector<RealColumns> shares;
  for (const SimpleIdeal& ideal : ideals) shares.push_back(ideal.coroots);
  shares.push_back(centre);
  add_short_bases(shares, blocks.torus(), scope, bases);

  std::vector<Component<std::vector<SparseCoordinates>>> result;
  if (centre.cols > 0) {
    result.push_back({centre_name(centre.cols), centre.cols, centre.cols, std::move(bases.back())});
  }
  const std::size_t first_ideal = result.size();
  for (std::size_t i = 0; i < ideals.size(); ++i) {
    result.push_back(
        {ideals[i].type, bases[i].size(), ideals[i].coroots.cols, std::move(bases[i])});
  }
  order_ideals(result, first_ideal);
  return result;
}

}  // namespace

std::optional<std::vector<Component<std::vector<SparseCoordinates>>>> decompose_single_strings(
    const StringSums& units, const StringForm& form, const blas::ThreadScope& scope,
    const Poll& poll) {
  const std::optional<UnitStrings> strings = unit_strings(units, form);
  if (!strings) return std::nullopt;
  const StringIndex index(strings->bits, strings->sites);
  require_closed(*strings, index, poll);
  const std::optional<PauliBlocks> blocks = PauliBlocks::of(*strings, index, poll);
  if (!blocks) return std::nullopt;
  return with_generic_elements([&](std::uint64_t seed) {
    return parts_of(*blocks, block_root_planes(*blocks, seed, scope, poll), scope, poll);
  });
}

}  // namespace gorvu
