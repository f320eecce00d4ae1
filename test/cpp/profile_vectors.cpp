// Signatures and verdicts of every backend profile this processor runs, on
// the vectors of a file, through the scheme's own signing and verification.
// The program is linked with the dispatcher's choice wrapped
// (-Wl,--wrap=_ZN6c255198dispatch6chosenEv, CMakeLists.txt): every curve
// entry that the scheme calls reads dispatch::chosen(), which here answers
// with the profile under test. scripts/windows.js runs the Linux and the
// Windows build of it on the same file and compares their outputs byte for
// byte; the addon itself has no way to choose a profile.
//
//   profile_vectors FILE
//
// FILE holds one vector a line, four hex fields separated by spaces: the
// secret key (32 bytes), the message (any length, "-" when empty), the random
// data (64 bytes, "-" for none) and the X25519 public key of the secret key
// (32 bytes). The output: "chosen NAME", then for each profile and vector
// "NAME INDEX SIGNATURE VERDICT ALTERED", where VERDICT is verify's on the
// signature and ALTERED its verdict once bit 0 of byte INDEX % 64 is
// flipped. Exit status 1 when a profile's results differ from the portable
// profile's, or when the scheme did not run on the profile set (no wrapped
// call), 2 on a malformed file.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "cpp/support.hpp"
#include "dispatch/profiles.hpp"
#include "scheme/sign.hpp"
#include "scheme/verify.hpp"

using c25519::dispatch::Profile;

namespace {

// The profile that the scheme runs on; the dispatcher's own choice while
// none is set. Test-only state, in this program alone.
const Profile* underTest = nullptr;
std::size_t wrappedCalls = 0;

}  // namespace

// dispatch::chosen() as the linker's --wrap renames it: the original, and
// the replacement that every call from the scheme's objects reaches.
extern "C" const Profile& __real__ZN6c255198dispatch6chosenEv() noexcept;
extern "C" const Profile& __wrap__ZN6c255198dispatch6chosenEv() noexcept {
  ++wrappedCalls;
  return underTest ? *underTest : __real__ZN6c255198dispatch6chosenEv();
}

namespace {

struct Vector {
  std::array<std::uint8_t, 32> secretKey;
  std::vector<std::uint8_t> message;
  std::optional<std::array<std::uint8_t, 64>> randomData;
  std::array<std::uint8_t, 32> publicKey;
};

bool isHex(const std::string& field, std::size_t length) {
  if (field.size() != 2 * length && length != 0) return false;
  if (field.size() % 2 != 0) return false;
  return field.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::optional<std::vector<Vector>> readVectors(const char* path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::vector<Vector> out;
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string secret, message, random, publicKey, extra;
    if (!(fields >> secret >> message >> random >> publicKey) || (fields >> extra)) {
      return std::nullopt;
    }
    if (!isHex(secret, 32) || !isHex(publicKey, 32)) return std::nullopt;
    if (message != "-" && !isHex(message, 0)) return std::nullopt;
    if (random != "-" && !isHex(random, 64)) return std::nullopt;
    Vector v{testing_support::arrayFromHex<32>(secret),
             {},
             std::nullopt,
             testing_support::arrayFromHex<32>(publicKey)};
    if (message != "-") v.message = testing_support::fromHex(message);
    if (random != "-") v.randomData = testing_support::arrayFromHex<64>(random);
    out.push_back(std::move(v));
  }
  return out;
}

// One line per vector, on the profile set.
std::vector<std::string> results(const std::vector<Vector>& vectors) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const Vector& v = vectors[i];
    std::optional<std::span<const std::uint8_t, 64>> randomData;
    if (v.randomData) randomData.emplace(*v.randomData);
    const c25519::scheme::Signature signature =
        c25519::scheme::signMessage(v.secretKey, v.message, randomData);
    c25519::scheme::Signature altered = signature;
    altered[i % 64] ^= 1;
    const bool verdict = c25519::scheme::verifyMessage(v.publicKey, v.message, signature);
    const bool alteredVerdict = c25519::scheme::verifyMessage(v.publicKey, v.message, altered);
    lines.push_back(std::to_string(i) + " " + testing_support::toHex(signature) + " " +
                    (verdict ? "true" : "false") + " " + (alteredVerdict ? "true" : "false"));
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The bytes as written: no CR before each LF, as on Linux.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc != 2) {
    std::fprintf(stderr, "usage: profile_vectors FILE\n");
    return 2;
  }
  const auto vectors = readVectors(argv[1]);
  if (!vectors || vectors->empty()) {
    std::fprintf(stderr, "profile_vectors: %s: no vectors, or a malformed line\n", argv[1]);
    return 2;
  }
  const std::string chosen(__real__ZN6c255198dispatch6chosenEv().name);
  std::printf("chosen %s\n", chosen.c_str());

  underTest = &c25519::dispatch::portableProfile();
  const std::vector<std::string> reference = results(*vectors);
  int status = 0;
  for (const Profile* profile : c25519::dispatch::supportedProfiles()) {
    underTest = profile;
    const std::size_t callsBefore = wrappedCalls;
    const std::vector<std::string> lines = results(*vectors);
    const std::string name(profile->name);
    if (wrappedCalls == callsBefore) {
      std::fprintf(stderr, "profile_vectors: %s: the scheme never asked for the profile\n",
                   name.c_str());
      status = 1;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::printf("%s %s\n", name.c_str(), lines[i].c_str());
      if (lines[i] != reference[i]) {
        std::fprintf(stderr, "profile_vectors: %s differs from portable on vector %s\n",
                     name.c_str(), std::to_string(i).c_str());
        status = 1;
      }
    }
  }
  return status;
}
