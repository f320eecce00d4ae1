#include "x86_64/ifma/tables_ifma.hpp"

namespace c25519::edwards::ifma::tables {
#include "ifma_tables.inc"
}  // namespace c25519::edwards::ifma::tables
