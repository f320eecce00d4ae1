#include "edwards25519/tables.hpp"

namespace c25519::edwards::tables {
#include "base_tables.inc"
}  // namespace c25519::edwards::tables
