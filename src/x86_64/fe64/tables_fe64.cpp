#include "x86_64/fe64/tables_fe64.hpp"

namespace c25519::edwards::fe64::tables {
#include "fe64_tables.inc"
}  // namespace c25519::edwards::fe64::tables
