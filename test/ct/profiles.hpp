// The backend profiles that the constant-time checks run: the rows of the
// dispatch table (dispatch/profiles.hpp) that this processor runs. Both
// checks, and their controls, iterate this one list, so a new row of the
// table is checked by every method wherever it runs.
#pragma once

#include <vector>

#include "cpu/info.hpp"
#include "dispatch/profiles.hpp"

namespace c25519::ct_check {

using dispatch::Profile;

// The profiles this processor runs. `adxAnyway` adds those that need MULX,
// ADCX and ADOX where CPUID hides them but the instructions still execute
// (memcheck's virtual processor).
inline std::vector<const Profile*> profilesToCheck(bool adxAnyway = false) {
  cpu::Info here = cpu::info();
  if (adxAnyway) here.bmi2 = here.adx = true;
  std::vector<const Profile*> out;
  for (const Profile& profile : dispatch::profiles())
    if (cpu::runs(here, profile.needs)) out.push_back(&profile);
  return out;
}

}  // namespace c25519::ct_check
