#include "generators/generators.hpp"
#include "generators/spin_ladders.hpp"

namespace gorvu {

std::array<ComplexMatrix, 3> gen_su2(double j, const Poll& poll) {
  // three complex results; the ladder entries are the only other storage
  require_room_for_square_matrices(spin_dimension(j), 3 * sizeof(Complex));
  const std::vector<double> diagonal = jz_diagonal(j);
  const std::vector<double> raising = jplus_superdiagonal(j);
  const std::vector<double> lowering = jminus_subdiagonal(j);
  const std::size_t n = diagonal.size();
  ComplexMatrix jz = banded<Complex>(n, diagonal, 0, poll);
  ComplexMatrix jx = zero_matrix<Complex>(n, poll);
  ComplexMatrix antisymmetric = zero_matrix<Complex>(n, poll);
  // J+ and J- never share an entry, so each entry of (J+ +- J-) * 0.5 is one of them combined with
  // a zero: (x + 0.0) and (0.0 - x) reproduce the signs of zero and the rounding of the entry-wise
  // sum that test_spin_relations and test_spin_point_seven_bit_exact compare bit for bit
  for (std::size_t k = 0; k < raising.size(); ++k) {
    jx(k, k + 1) = Complex{(raising[k] + 0.0) * 0.5, 0.0};
    jx(k + 1, k) = Complex{(0.0 + lowering[k]) * 0.5, 0.0};
    antisymmetric(k, k + 1) = Complex{(raising[k] - 0.0) * 0.5, 0.0};
    antisymmetric(k + 1, k) = Complex{(0.0 - lowering[k]) * 0.5, 0.0};
  }
  return {std::move(jz), std::move(jx), std::move(antisymmetric)};
}

}  // namespace gorvu
