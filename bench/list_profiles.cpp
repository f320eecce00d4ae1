// Prints the name of every backend profile this processor runs, one a line,
// in the table's order; then the dispatcher's choice after "chosen: ". For
// bench/profiles.sh, which builds one addon per profile.
#include <cstdio>

#include "dispatch/profiles.hpp"

int main() {
  using namespace c25519;
  for (const dispatch::Profile* p : dispatch::supportedProfiles())
    std::printf("%.*s\n", static_cast<int>(p->name.size()), p->name.data());
  const dispatch::Profile& chosen = dispatch::chosen();
  std::printf("chosen: %.*s\n", static_cast<int>(chosen.name.size()), chosen.name.data());
  return 0;
}
