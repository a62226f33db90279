#include "classify/pauli_graph.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/failure.hpp"
#include "core/memory.hpp"
#include "core/mix_bits.hpp"
#include "decompose/disjoint_sets.hpp"

namespace gorvu {

namespace {

std::size_t words_for(std::size_t bits) { return (bits + 63) / 64; }

bool bit(const Word* x, std::size_t i) { return ((x[i / 64] >> (i % 64)) & 1) != 0; }

void flip(Word* x, std::size_t i) { x[i / 64] ^= Word{1} << (i % 64); }

void add_into(Word* x, const Word* y, std::size_t words) {
  for (std::size_t w = 0; w < words; ++w) x[w] ^= y[w];
}

// The parity of a word's ones, by folding: std::popcount is a library call where the instruction
// set has no population count.
unsigned parity(Word x) {
  x ^= x >> 32;
  x ^= x >> 16;
  x ^= x >> 8;
  x ^= x >> 4;
  x ^= x >> 2;
  x ^= x >> 1;
  return static_cast<unsigned>(x & 1u);
}

unsigned and_parity(const Word* x, const Word* y, std::size_t words) {
  Word folded = 0;
  for (std::size_t w = 0; w < words; ++w) folded ^= x[w] & y[w];
  return parity(folded);
}

bool is_zero(const Word* x, std::size_t words) {
  for (std::size_t w = 0; w < words; ++w) {
    if (x[w] != 0) return false;
  }
  return true;
}

std::size_t lowest_bit(const Word* x, std::size_t words) {
  for (std::size_t w = 0; w < words; ++w) {
    if (x[w] != 0) return w * 64 + static_cast<std::size_t>(std::countr_zero(x[w]));
  }
  return words * 64;
}

// Rows of bits, `words` words each, in one block.
class BitRows {
 public:
  explicit BitRows(std::size_t words) : words_(words) {}
  std::size_t words() const noexcept { return words_; }
  std::size_t size() const noexcept { return count_; }
  Word* row(std::size_t i) noexcept { return data_.data() + i * words_; }
  const Word* row(std::size_t i) const noexcept { return data_.data() + i * words_; }
  Word* add_zero_row() {
    data_.resize(data_.size() + words_, 0);
    ++count_;
    return row(size() - 1);
  }
  Word* add_row(const Word* values) {
    Word* added = add_zero_row();
    for (std::size_t w = 0; w < words_; ++w) added[w] = values[w];
    return added;
  }

 private:
  std::size_t words_;
  std::size_t count_ = 0;
  std::vector<Word> data_;
};

// A subspace of F2^bits in reduced echelon form: each basis vector holds a pivot bit that no other
// holds, so that reducing a vector gives one representative per coset.
class Echelon {
 public:
  explicit Echelon(std::size_t bits) : vectors_(words_for(bits)) {}

  std::size_t size() const noexcept { return pivots_.size(); }
  const Word* vector(std::size_t i) const noexcept { return vectors_.row(i); }

  void reduce(Word* x) const {
    for (std::size_t i = 0; i < pivots_.size(); ++i) {
      if (bit(x, pivots_[i])) add_into(x, vectors_.row(i), vectors_.words());
    }
  }

  // Adds the vector (reduced in place) to the span; false when it lay in it already.
  bool insert(Word* x) {
    reduce(x);
    const std::size_t words = vectors_.words();
    if (is_zero(x, words)) return false;
    const std::size_t pivot = lowest_bit(x, words);
    for (std::size_t i = 0; i < pivots_.size(); ++i) {
      if (bit(vectors_.row(i), pivot)) add_into(vectors_.row(i), x, words);
    }
    vectors_.add_row(x);
    pivots_.push_back(pivot);
    return true;
  }

 private:
  BitRows vectors_;
  std::vector<std::size_t> pivots_;
};

// The linear relations among rows: the combinations c (bits over the rows) with
// sum c_i row_i = 0, a basis of them.
BitRows relations(const BitRows& rows, const Poll& poll) {
  const std::size_t count = rows.size();
  const std::size_t row_words = rows.words();
  const std::size_t combination_words = words_for(count);
  BitRows pivot_rows(row_words);
  BitRows pivot_combinations(combination_words);
  std::vector<std::size_t> pivots;
  BitRows found(combination_words);
  std::vector<Word> row(row_words);
  std::vector<Word> combination(combination_words);
  PollEvery polls(poll);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t w = 0; w < row_words; ++w) row[w] = rows.row(i)[w];
    std::fill(combination.begin(), combination.end(), 0);
    flip(combination.data(), i);
    for (std::size_t p = 0; p < pivots.size(); ++p) {
      if (bit(row.data(), pivots[p])) {
        add_into(row.data(), pivot_rows.row(p), row_words);
        add_into(combination.data(), pivot_combinations.row(p), combination_words);
      }
    }
    polls.step(pivots.size() * (row_words + combination_words) + 1);
    if (is_zero(row.data(), row_words)) {
      found.add_row(combination.data());
    } else {
      pivots.push_back(lowest_bit(row.data(), row_words));
      pivot_rows.add_row(row.data());
      pivot_combinations.add_row(combination.data());
    }
  }
  return found;
}

// The sum of the rows that x selects.
void combine_rows(const BitRows& rows, const Word* x, std::size_t count, Word* sum) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bit(x, i)) add_into(sum, rows.row(i), rows.words());
  }
}

// One connected component of the anticommutation graph, as the graph's form on F2^k.
class GraphComponent {
 public:
  GraphComponent(BitRows adjacency, const Poll& poll)
      : adjacency_(std::move(adjacency)), poll_(poll) {}

  std::size_t size() const noexcept { return adjacency_.size(); }
  std::size_t words() const noexcept { return adjacency_.words(); }
  const BitRows& adjacency() const noexcept { return adjacency_; }

  // Q(x) = |x| + (edges between the strings of x).
  unsigned quadratic(const Word* x) const {
    std::size_t weight = 0;
    std::size_t ends = 0;  // each edge inside x counted from both ends
    for (std::size_t i = 0; i < size(); ++i) {
      if (!bit(x, i)) continue;
      ++weight;
      for (std::size_t w = 0; w < words(); ++w) {
        ends += static_cast<std::size_t>(std::popcount(adjacency_.row(i)[w] & x[w]));
      }
    }
    return static_cast<unsigned>((weight + ends / 2) & 1u);
  }

  // The Arf invariant of Q on A / R_A (Q vanishing on R_A), from a symplectic basis built by
  // pairing vectors e, f with B(e, f) = 1 and projecting the others off the pair.
  unsigned arf() const {
    const std::size_t k = size();
    BitRows pool(words());
    BitRows syndromes(words());
    std::vector<unsigned> values;
    std::vector<Word> unit(words(), 0);
    for (std::size_t i = 0; i < k; ++i) {
      flip(unit.data(), i);
      pool.add_row(unit.data());
      flip(unit.data(), i);
      syndromes.add_row(adjacency_.row(i));
      values.push_back(1);
    }
    std::vector<bool> alive(k, true);
    unsigned arf = 0;
    PollEvery polls(poll_);
    for (std::size_t e = 0; e < k; ++e) {
      if (!alive[e]) continue;
      std::size_t f = k;
      for (std::size_t j = e + 1; j < k && f == k; ++j) {
        if (alive[j] && and_parity(syndromes.row(e), pool.row(j), words())) f = j;
      }
      alive[e] = false;
      if (f == k) continue;  // e is orthogonal to what is left: it lies in the radical
      alive[f] = false;
      arf ^= values[e] & values[f];
      for (std::size_t p = e + 1; p < k; ++p) {
        if (!alive[p]) continue;
        const unsigned a = and_parity(syndromes.row(f), pool.row(p), words());  // B(p, f)
        const unsigned b = and_parity(syndromes.row(e), pool.row(p), words());  // B(p, e)
        if (a) {
          add_into(pool.row(p), pool.row(e), words());
          add_into(syndromes.row(p), syndromes.row(e), words());
          values[p] ^= values[e];
        }
        if (b) {
          add_into(pool.row(p), pool.row(f), words());
          add_into(syndromes.row(p), syndromes.row(f), words());
          values[p] ^= values[f];
        }
        values[p] ^= a & b;
      }
      polls.step(k * words() + 1);
    }
    return arf;
  }

 private:
  BitRows adjacency_;
  const Poll& poll_;
};

// The walk of S_W: one lift in A per point of W (a reduced representative mod R_A), the lifts'
// differences collected in D. Stops once more than `budget` points are found.
struct Walk {
  std::size_t points = 0;
  bool complete = false;
  Echelon differences;
};

Walk walk(const GraphComponent& component, const Echelon& radical, std::uint64_t budget,
          const Poll& poll) {
  const std::size_t k = component.size();
  const std::size_t words = component.words();
  // keys, lifts and syndromes of at most budget + 1 points
  require_memory({budget + 1, 3 * words + 2}, sizeof(Word));
  BitRows keys(words);
  BitRows lifts(words);
  BitRows syndromes(words);
  std::vector<std::uint32_t> slots(64, 0);  // point + 1, or 0 when empty
  Walk result{0, false, Echelon(k)};
  std::vector<Word> key(words);
  std::vector<Word> difference(words);

  const auto hash = [&](const Word* x) {
    std::uint64_t h = 0x9e3779b97f4a7c15ull;
    for (std::size_t w = 0; w < words; ++w) h = mix_bits(h ^ x[w]);
    return h;
  };
  const auto grow = [&] {
    std::vector<std::uint32_t> larger(slots.size() * 2, 0);
    for (std::size_t p = 0; p < keys.size(); ++p) {
      std::size_t s = hash(keys.row(p)) & (larger.size() - 1);
      while (larger[s] != 0) s = (s + 1) & (larger.size() - 1);
      larger[s] = static_cast<std::uint32_t>(p + 1);
    }
    slots.swap(larger);
  };
  // The point of lift y (with syndrome s): a new one, or a difference of lifts for D.
  const auto visit = [&](const Word* y, const Word* s) {
    std::copy(y, y + words, key.begin());
    radical.reduce(key.data());
    std::size_t slot = hash(key.data()) & (slots.size() - 1);
    while (slots[slot] != 0) {
      const std::size_t p = slots[slot] - 1;
      if (std::equal(key.begin(), key.end(), keys.row(p))) {
        std::copy(y, y + words, difference.begin());
        add_into(difference.data(), lifts.row(p), words);
        result.differences.insert(difference.data());
        return;
      }
      slot = (slot + 1) & (slots.size() - 1);
    }
    slots[slot] = static_cast<std::uint32_t>(keys.size() + 1);
    keys.add_row(key.data());
    lifts.add_row(y);
    syndromes.add_row(s);
    if (2 * keys.size() > slots.size()) grow();
  };

  std::vector<Word> unit(words, 0);
  for (std::size_t i = 0; i < k; ++i) {
    flip(unit.data(), i);
    visit(unit.data(), component.adjacency().row(i));
    flip(unit.data(), i);
  }
  std::vector<Word> y(words);
  std::vector<Word> s(words);
  PollEvery polls(poll);
  for (std::size_t p = 0; p < keys.size(); ++p) {
    if (keys.size() > budget) {
      result.points = keys.size();
      return result;
    }
    // each generator that anticommutes with the point makes another point with it
    for (std::size_t w = 0; w < words; ++w) {
      for (Word rest = syndromes.row(p)[w]; rest != 0; rest &= rest - 1) {
        const std::size_t g = w * 64 + static_cast<std::size_t>(std::countr_zero(rest));
        std::copy(lifts.row(p), lifts.row(p) + words, y.begin());
        flip(y.data(), g);
        std::copy(syndromes.row(p), syndromes.row(p) + words, s.begin());
        add_into(s.data(), component.adjacency().row(g), words);
        visit(y.data(), s.data());
        polls.step(words * (radical.size() + 4));
      }
    }
    polls.step(words);
  }
  result.points = keys.size();
  result.complete = keys.size() <= budget;
  return result;
}

std::string power_text(std::uint64_t exponent) { return Count::power_of_two(exponent).decimal(); }

// so(N) by decompose's names: so(3) = su(2), so(4) = su(2) + su(2), so(6) = su(4).
std::vector<AlgebraPart> orthogonal(std::uint64_t n) {
  if (n == 3) return {{"su(2)", Count(3), Count(1), 1}};
  if (n == 4) return {{"su(2)", Count(3), Count(1), 2}};
  if (n == 6) return {{"su(4)", Count(15), Count(3), 1}};
  return {{"so(" + std::to_string(n) + ")", Count(n * (n - 1) / 2), Count(n / 2), 1}};
}

// The algebra of the points of W with Q_W = 1: so(2^m) (Arf 0) or sp(2^(m-1)) (Arf 1).
std::vector<AlgebraPart> quadratic_block(std::uint64_t m, unsigned arf) {
  Count dim = Count::power_of_two(2 * m - 1);
  if (arf == 0) {
    if (m <= 3) return orthogonal(std::uint64_t{1} << m);  // so(4) is two su(2)
    dim -= Count::power_of_two(m - 1);
    return {{"so(" + power_text(m) + ")", dim, Count::power_of_two(m - 1), 1}};
  }
  if (m == 1) return {{"su(2)", Count(3), Count(1), 1}};
  if (m == 2) return {{"so(5)", Count(10), Count(2), 1}};
  dim += Count::power_of_two(m - 1);
  return {{"sp(" + power_text(m - 1) + ")", dim, Count::power_of_two(m - 1), 1}};
}

std::vector<AlgebraPart> unitary_block(std::uint64_t m) {
  Count dim = Count::power_of_two(2 * m);
  dim -= Count(1);
  Count rank = Count::power_of_two(m);
  rank -= Count(1);
  return {{"su(" + power_text(m) + ")", dim, rank, 1}};
}

Count block_dimension(const std::vector<AlgebraPart>& block) {
  Count total;
  for (const AlgebraPart& part : block) {
    for (std::uint64_t c = 0; c < part.copies; ++c) total += part.dim;
  }
  return total;
}

Echelon radical_of(const GraphComponent& component, const Poll& poll) {
  Echelon radical(component.size());
  BitRows kernel = relations(component.adjacency(), poll);
  for (std::size_t r = 0; r < kernel.size(); ++r) radical.insert(kernel.row(r));
  const std::size_t rank = component.size() - radical.size();
  if (rank % 2 != 0 || rank == 0) fail("a connected graph whose form has odd or zero rank");
  return radical;
}

// At most N(N - 1) / 2 points with N = 2m + 2 when the group is symmetric (or one of its
// coincidences with a small Sp(W) or O(Q_W), whose points are as few).
std::uint64_t free_fermion_bound(std::uint64_t m) {
  std::uint64_t bound = 0;
  if (!checked_multiply(m + 1, 2 * m + 1, bound)) return ~std::uint64_t{0} - 1;
  return bound;
}

// Whether the first strings of a breadth-first search through the component (a connected part of
// it) already generate more points than a symmetric group's transpositions. If the whole group
// were symmetric, the part's transvections would be transpositions and its points as few, so the
// whole S_W is then all of the points that Q allows: one short walk decides what a walk through
// the whole component would take long to.
bool part_exceeds_free_fermions(const GraphComponent& component, const Poll& poll) {
  constexpr std::size_t kPart = 24;
  const std::size_t k = component.size();
  if (k <= kPart) return false;
  std::vector<std::size_t> order{0};
  std::vector<bool> taken(k, false);
  taken[0] = true;
  for (std::size_t head = 0; head < order.size() && order.size() < kPart; ++head) {
    for (std::size_t j = 0; j < k && order.size() < kPart; ++j) {
      if (!taken[j] && bit(component.adjacency().row(order[head]), j)) {
        taken[j] = true;
        order.push_back(j);
      }
    }
  }
  BitRows adjacency(words_for(order.size()));
  for (std::size_t a = 0; a < order.size(); ++a) {
    Word* row = adjacency.add_zero_row();
    for (std::size_t b = 0; b < order.size(); ++b) {
      if (bit(component.adjacency().row(order[a]), order[b])) flip(row, b);
    }
  }
  const GraphComponent part(std::move(adjacency), poll);
  const Echelon radical = radical_of(part, poll);
  const std::uint64_t m = (part.size() - radical.size()) / 2;
  return !walk(part, radical, free_fermion_bound(m), poll).complete;
}

// The parts of one component of at least two strings, or nothing when no proven step names them.
std::optional<std::vector<AlgebraPart>> classify_component(const GraphComponent& component,
                                                           const BitRows& strings,
                                                           const Poll& poll) {
  const std::size_t k = component.size();
  const std::size_t words = component.words();

  const Echelon radical = radical_of(component, poll);
  const std::size_t radical_dim = radical.size();
  const std::uint64_t m = (k - radical_dim) / 2;

  // Q on R_A is linear; whether it vanishes there decides su against so / sp.
  bool q_on_radical = false;
  for (std::size_t r = 0; r < radical_dim; ++r)
    q_on_radical |= component.quadratic(radical.vector(r)) != 0;

  // The strings of R_A, and the combinations of R_A that are the identity (the strings' own
  // linear relations).
  const auto strings_of = [&](const Word* const* vectors, std::size_t count) {
    BitRows images(strings.words());
    for (std::size_t r = 0; r < count; ++r) {
      Word* image = images.add_zero_row();
      combine_rows(strings, vectors[r], k, image);
    }
    return images;
  };
  std::vector<const Word*> radical_vectors;
  for (std::size_t r = 0; r < radical_dim; ++r) radical_vectors.push_back(radical.vector(r));
  const BitRows identities = relations(strings_of(radical_vectors.data(), radical_dim), poll);
  const std::size_t rho = radical_dim - identities.size();
  bool q_on_identities = false;
  std::vector<Word> combined(words);
  for (std::size_t c = 0; c < identities.size(); ++c) {
    std::fill(combined.begin(), combined.end(), 0);
    for (std::size_t r = 0; r < radical_dim; ++r) {
      if (bit(identities.row(c), r)) add_into(combined.data(), radical.vector(r), words);
    }
    q_on_identities |= component.quadratic(combined.data()) != 0;
  }

  const std::vector<AlgebraPart> full =
      q_on_radical ? unitary_block(m) : quadratic_block(m, component.arf());

  const bool beyond = part_exceeds_free_fermions(component, poll);
  const Walk found =
      beyond ? Walk{0, false, Echelon(k)} : walk(component, radical, free_fermion_bound(m), poll);

  std::vector<AlgebraPart> block;
  std::size_t delta = 0;
  if (found.complete) {
    if (Count(found.points) == block_dimension(full)) {
      block = full;
    } else {
      for (std::uint64_t n : {2 * m + 1, 2 * m + 2}) {
        if (n * (n - 1) / 2 == found.points) block = orthogonal(n);
      }
      if (block.empty()) return std::nullopt;
    }
    std::vector<const Word*> difference_vectors;
    for (std::size_t d = 0; d < found.differences.size(); ++d) {
      difference_vectors.push_back(found.differences.vector(d));
    }
    delta =
        found.differences.size() -
        relations(strings_of(difference_vectors.data(), difference_vectors.size()), poll).size();
  } else {
    block = full;
    delta = q_on_radical && !q_on_identities ? rho - 1 : rho;
  }
  if (delta >= 63) {
    throw OutOfMemory("the algebra has 2^" + std::to_string(delta) +
                      " simple ideals of one kind, too many to list");
  }
  for (AlgebraPart& part : block) {
    if (!checked_multiply(part.copies, std::uint64_t{1} << delta, part.copies)) {
      throw OutOfMemory("the algebra has too many simple ideals to list");
    }
  }
  return block;
}

}  // namespace

std::optional<Classification> classify_pauli_strings(const StringSet& strings,
                                                     std::span<const std::uint32_t> ids,
                                                     const Poll& poll) {
  if (strings.d() != 2) fail("the graph method takes qubit strings");
  const std::size_t count = ids.size();
  const std::size_t half = strings.key_words() / 2;
  const auto anticommute = [&](std::uint32_t a, std::uint32_t b) {
    const std::span<const Word> s = strings.key(a);
    const std::span<const Word> t = strings.key(b);
    Word folded = 0;
    for (std::size_t w = 0; w < half; ++w) folded ^= (s[w] & t[half + w]) ^ (s[half + w] & t[w]);
    return parity(folded) != 0;
  };

  require_memory({count, words_for(count)}, sizeof(Word));
  BitRows graph(words_for(count));
  for (std::size_t i = 0; i < count; ++i) graph.add_zero_row();
  DisjointSets components(count);
  PollEvery polls(poll);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) {
      if (anticommute(ids[i], ids[j])) {
        flip(graph.row(i), j);
        flip(graph.row(j), i);
        components.join(i, j);
      }
    }
    polls.step(count * half + 1);
  }

  Classification parts;
  std::uint64_t centre = 0;
  for (const std::vector<std::size_t>& members : components.groups()) {
    if (members.size() == 1) {
      ++centre;
      continue;
    }
    const std::size_t k = members.size();
    BitRows adjacency(words_for(k));
    BitRows keys(strings.key_words());
    for (std::size_t a = 0; a < k; ++a) {
      Word* row = adjacency.add_zero_row();
      for (std::size_t b = 0; b < k; ++b) {
        if (bit(graph.row(members[a]), members[b])) flip(row, b);
      }
      keys.add_row(strings.key(ids[members[a]]).data());
    }
    const GraphComponent component(std::move(adjacency), poll);
    std::optional<std::vector<AlgebraPart>> block = classify_component(component, keys, poll);
    if (!block) return std::nullopt;
    for (AlgebraPart& part : *block) parts.push_back(std::move(part));
  }
  if (centre > 0) {
    const std::string type = centre == 1 ? "u(1)" : "u(1)^" + std::to_string(centre);
    parts.insert(parts.begin(), AlgebraPart{type, Count(centre), Count(centre), 1});
  }
  // each copy becomes a dict of its own
  std::uint64_t listed = 0;
  for (const AlgebraPart& part : parts) {
    if (listed + part.copies < listed) throw OutOfMemory("too many simple ideals to list");
    listed += part.copies;
  }
  require_memory(listed, 512);
  sort_parts(parts);
  return parts;
}

}  // namespace gorvu
