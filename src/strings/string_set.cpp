/*
 * Packs exponent vectors into fixed-length keys, numbers the distinct keys, and builds linear
 * combinations on those numbers. Exponent arithmetic works on the packed words directly: whole
 * words at a time when d is 2, site by site otherwise. Keys lie back to back in keys_ in id order,
 * and slots_ is an open-addressing index into them, so find and intern both go through slot_of.
 * The free functions then merge sums of ids and pass them to and from sparse vectors.
 */
#include "strings/string_set.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/index_map.hpp"
#include "core/memory.hpp"
#include "core/mix_bits.hpp"
#include "core/norms.hpp"

namespace gorvu {

// No site straddles two words. For d = 5, d - 1 = 4 needs 3 bits, so a word holds 21 sites with
// its top bit unused, and 22 sites take 2 words per exponent vector. The initializers build on one
// another in the order the members are declared.
StringSet::StringSet(std::size_t sites, std::uint32_t d)
    : sites_(sites),
      d_(d),
      bits_(d <= 2 ? 1u : static_cast<unsigned>(std::bit_width(d - 1))),
      per_word_(64 / bits_),
      words_((sites + per_word_ - 1) / per_word_),
      hash_key_(next_table_key()) {
  // Every capacity is 64 times a power of two, which the masking in slot_of relies on.
  rehash(64);
}

void StringSet::set_site(std::span<Word> key, std::size_t site, std::uint32_t a,
                         std::uint32_t b) const {
  const std::size_t word = site / per_word_;
  const unsigned shift = static_cast<unsigned>(site % per_word_) * bits_;
  // Clearing the field first lets a site be overwritten. Both powers must be below d, since a
  // wider value would spill into the next site. With d = 3, site 33 lies in word 1 at shift 2.
  const Word mask = ((Word{1} << bits_) - 1) << shift;
  key[word] = (key[word] & ~mask) | (Word{a} << shift);
  key[words_ + word] = (key[words_ + word] & ~mask) | (Word{b} << shift);
}

std::uint32_t StringSet::x_power(std::span<const Word> key, std::size_t site) const noexcept {
  const unsigned shift = static_cast<unsigned>(site % per_word_) * bits_;
  return static_cast<std::uint32_t>((key[site / per_word_] >> shift) & ((Word{1} << bits_) - 1));
}

std::uint32_t StringSet::z_power(std::span<const Word> key, std::size_t site) const noexcept {
  return x_power(key.subspan(words_), site);
}

std::size_t StringSet::sites_with_x_and_z(std::span<const Word> key) const noexcept {
  std::size_t count = 0;
  if (d_ == 2) {
    for (std::size_t w = 0; w < words_; ++w) {
      count += static_cast<std::size_t>(std::popcount(key[w] & key[words_ + w]));
    }
    return count;
  }
  for (std::size_t site = 0; site < sites_; ++site) {
    count += x_power(key, site) != 0 && z_power(key, site) != 0;
  }
  return count;
}

std::uint32_t StringSet::multiply(std::span<const Word> s, std::span<const Word> t,
                                  std::span<Word> product) const noexcept {
  if (d_ == 2) {
    unsigned ones = 0;
    for (std::size_t w = 0; w < words_; ++w) {
      ones += static_cast<unsigned>(std::popcount(s[words_ + w] & t[w]));
      product[w] = s[w] ^ t[w];
      product[words_ + w] = s[words_ + w] ^ t[words_ + w];
    }
    return ones & 1u;
  }
  std::uint64_t m = 0;
  // set_site leaves unused high bits alone, so they must start at zero for equal strings to have
  // equal words. Because this runs before s and t are read, product must not overlap either of
  // them here.
  std::fill(product.begin(), product.end(), Word{0});
  for (std::size_t site = 0; site < sites_; ++site) {
    const std::uint32_t as = x_power(s, site);
    const std::uint32_t bs = z_power(s, site);
    const std::uint32_t at = x_power(t, site);
    const std::uint32_t bt = z_power(t, site);
    m += std::uint64_t{bs} * at;
    // Both powers are below d, so one subtraction reduces the sum: for d = 3, 2 + 2 gives 1.
    const std::uint32_t a = as + at >= d_ ? as + at - d_ : as + at;
    const std::uint32_t b = bs + bt >= d_ ? bs + bt - d_ : bs + bt;
    set_site(product, site, a, b);
  }
  return static_cast<std::uint32_t>(m % d_);
}

std::uint32_t StringSet::phase_exponent(std::span<const Word> s,
                                        std::span<const Word> t) const noexcept {
  if (d_ == 2) {
    unsigned ones = 0;
    for (std::size_t w = 0; w < words_; ++w) {
      ones += static_cast<unsigned>(std::popcount(s[words_ + w] & t[w]));
    }
    return ones & 1u;
  }
  std::uint64_t m = 0;
  for (std::size_t site = 0; site < sites_; ++site) {
    m += std::uint64_t{z_power(s, site)} * x_power(t, site);
  }
  return static_cast<std::uint32_t>(m % d_);
}

std::uint32_t StringSet::adjoint(std::span<const Word> s, std::span<Word> negated) const noexcept {
  if (d_ == 2) {
    // Modulo 2 each exponent is its own negative, so the key is copied unchanged.
    std::copy(s.begin(), s.end(), negated.begin());
    return phase_exponent(s, s);
  }
  std::uint64_t m = 0;
  std::fill(negated.begin(), negated.end(), Word{0});
  for (std::size_t site = 0; site < sites_; ++site) {
    const std::uint32_t a = x_power(s, site);
    const std::uint32_t b = z_power(s, site);
    m += std::uint64_t{a} * b;
    // A zero power stays zero, because d - 0 would be d, outside the range 0 to d - 1.
    set_site(negated, site, a == 0 ? 0 : d_ - a, b == 0 ? 0 : d_ - b);
  }
  return static_cast<std::uint32_t>(m % d_);
}

std::uint64_t StringSet::hash(std::span<const Word> key) const noexcept {
  std::uint64_t h = hash_key_;
  for (Word w : key) h = mix_bits(h ^ w);
  return h;
}

// Linear probing that stops at the key's own slot or at the first empty one, where the key would
// go. It terminates because intern keeps at least half of the slots empty.
std::size_t StringSet::slot_of(std::span<const Word> key) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash(key) & mask;
  while (slots_[slot] != 0 &&
         !std::equal(key.begin(), key.end(), this->key(slots_[slot] - 1).begin())) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

void StringSet::rehash(std::size_t capacity) {
  slots_.assign(capacity, 0);
  // Ids do not change; only their positions are recomputed from the stored keys.
  for (std::uint32_t id = 0; id < count_; ++id) slots_[slot_of(key(id))] = id + 1;
}

std::uint32_t StringSet::intern(std::span<const Word> key) {
  std::size_t slot = slot_of(key);
  if (slots_[slot] != 0) return slots_[slot] - 1;
  // Keeps kAbsent from ever being an id and lets id + 1 fit in a slot.
  if (count_ + 1 >= kAbsent) throw std::bad_alloc();
  require_memory((count_ + 1) * key_words(), sizeof(Word));
  // This may reallocate keys_, so spans obtained earlier from key(id) do not survive interning a
  // new string.
  keys_.insert(keys_.end(), key.begin(), key.end());
  const auto id = static_cast<std::uint32_t>(count_++);
  // The 33rd string makes 66 > 64 and doubles the table to 128. The new key is already stored and
  // counted, so rehash places it too, and the slot found above is no longer valid.
  if (2 * count_ > slots_.size()) {
    rehash(2 * slots_.size());
  } else {
    slots_[slot] = id + 1;
  }
  return id;
}

std::uint32_t StringSet::find(std::span<const Word> key) const noexcept {
  const std::size_t slot = slot_of(key);
  return slots_[slot] == 0 ? kAbsent : slots_[slot] - 1;
}

void merge_terms(StringSum& sum) {
  std::vector<std::size_t> order(sum.ids.size());
  for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
  // Stability keeps repeated ids in input order, which fixes the order of the rounded additions.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t x, std::size_t y) { return sum.ids[x] < sum.ids[y]; });
  StringSum merged;
  for (std::size_t e = 0; e < order.size();) {
    const std::uint32_t id = sum.ids[order[e]];
    Complex total = sum.values[order[e]];
    for (++e; e < order.size() && sum.ids[order[e]] == id; ++e) {
      total = add(total, sum.values[order[e]]);
    }
    // Only exact cancellation drops a term: ids 5, 2, 5 with values 1, 3, -1 leave just id 2 with
    // 3, while a tiny remainder stays.
    if (total != Complex{0.0, 0.0}) {
      merged.ids.push_back(id);
      merged.values.push_back(total);
    }
  }
  sum = std::move(merged);
}

SparseVectors vectors_of(const StringSums& sums) {
  SparseVectorsBuilder builder(sums.strings.size());
  for (const StringSum& sum : sums.sums) {
    for (std::size_t e = 0; e < sum.ids.size(); ++e) builder.add(sum.ids[e], sum.values[e]);
    // An empty sum still finishes a vector, so vector k corresponds to sum k.
    builder.finish_vector();
  }
  return std::move(builder).build();
}

StringSums sums_of(const SparseVectors& vectors, const StringSet& strings) {
  // The result holds its own copy of the set, so strings interned later in the original are absent
  // from it. The coordinates must already be ids of this set.
  StringSums result{strings, {}};
  result.sums.resize(vectors.size());
  for (std::size_t k = 0; k < vectors.size(); ++k) {
    for (const VectorEntry& e : vectors.entries(k)) {
      result.sums[k].ids.push_back(static_cast<std::uint32_t>(e.coordinate));
      result.sums[k].values.push_back(e.value);
    }
  }
  return result;
}

double norm_of(const StringSum& sum) {
  return norm_of(sum.values.size(), [&](std::size_t e) { return sum.values[e]; });
}

double unit_scale(const StringSum& sum) {
  double largest = 0.0;
  for (const Complex c : sum.values) {
    largest = std::max({largest, std::abs(c.real()), std::abs(c.imag())});
  }
  return unit_scale_of_largest(largest);
}

}  // namespace gorvu
