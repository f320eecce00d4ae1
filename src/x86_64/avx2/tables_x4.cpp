#include "x86_64/avx2/tables_x4.hpp"

namespace c25519::edwards::avx2::tables {
#include "vector_tables.inc"
}  // namespace c25519::edwards::avx2::tables
