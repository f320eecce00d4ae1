// The single-stepping constant-time check of the shipped addon
// (docs/constant-time.md, method 3).
//
//   trace_check --host=FILE --addon=FILE [--control-addon=FILE]
//               [--profiles=NAME,...] [--controls=branch,index,divide]
//               [--runs=N] [--jobs=N] [--seed=N] [--symbols=FILE]
//
// For each profile it starts N copies of the fake Node-API host (host.cpp)
// with address-space randomisation off, each loading the addon and signing
// one message with a secret key and random data of its own (the last run
// with extreme values: every key byte 0xff, random data all zero). It
// answers the addon's CPUID and XGETBV instructions itself (int3 at each
// one, found by decoding the addon's code), presenting a processor whose
// features make the dispatcher choose that profile, and lets the warm-up
// call (the backend choice and its self-check, no secret) run
// freely. Then it single-steps the traced calls of all runs in lockstep and
// at every instruction compares, across the runs, its address and the
// effective address of each memory operand it reads or writes, and rejects
// any instruction of variable latency. It confirms which profile the
// dispatcher chose (the one pointer to a row of the addon's profile table in
// its writable data, and the instruction sets its code executed), and that
// every profile gives the same signatures.
//
// With --control-addon, each profile's controls are traced the same way, two
// runs each, up to the first finding, which must be of the control's kind.
//
// Prints `trace <profile>: PASS` or `trace <profile>: FAIL` and
// `trace <profile> control <name>: flagged` or `...: NOT flagged`, each
// followed by indented details; exits 0 when everything passed and every
// control was flagged.
#include <Zydis/Zydis.h>
#include <cpuid.h>
#include <cxxabi.h>
#include <elf.h>
#include <sched.h>
#include <signal.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "trace/markers.hpp"

namespace {

using u64 = std::uint64_t;
using u32 = std::uint32_t;

// Ends the whole process with status 2, apart from the 1 that main returns when a check fails.
// Inside a forked job the parent sees the non-zero status and reports that the job ended
// abnormally. Errors of a running session go through Session::fail instead, which leaves a report.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "trace_check: %s\n", what.c_str());
  std::exit(2);
}

std::string hex(u64 v) {
  // The longest result is 0x, 16 digits and the terminator, 19 bytes.
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%" PRIx64, v);
  return buf;
}

std::string withCommas(u64 v) {
  const std::string digits = std::to_string(v);
  std::string s;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the number of digits still to come is a multiple of three. For
    // 1234567 that is at i = 1 (6 left) and i = 4 (3 left), giving 1,234,567; i = 0 is excluded so
    // that 123456 does not start with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) s += ',';
    s += digits[i];
  }
  return s;
}

// --- the processors presented to the dispatcher ---------------------------------------

// What a presented processor offers, by the instruction-set groups the
// tracer tells apart in the addon's code.
struct Features {
  bool avx512 = true;  // AVX-512 F, VL, IFMA... (and the opmask and zmm state in XCR0)
  bool avx = true;     // AVX, AVX2, FMA, F16C (and the ymm state in XCR0)
  bool bmi = true;     // BMI1, BMI2
  bool adx = true;     // ADCX, ADOX
};

// The profile string does three jobs: it is the name on the command line, the text chosenProfile
// looks for in the addon's memory, and what the dispatcher's choice is compared with. It must
// therefore match the addon's own spelling exactly.
struct Presentation {
  const char* profile;
  const char* processor;  // what it stands for
  Features features;
};

// clang-format off
// One processor per profile, the dispatcher's rule (cpu/info.hpp) choosing
// that profile on it. The SHA-512 compression follows the same features:
// AVX-512 VL on the first, AVX2 on the next two, the portable one after.
constexpr std::array<Presentation, 5> presentations = {{
    {"ifma+fe64", "this processor as it is",               {true,  true,  true,  true}},
    {"avx2+fe64", "no AVX-512 (a Zen 3)",                  {false, true,  true,  true}},
    {"avx2+fe51", "no AVX-512, no ADX (a Haswell)",        {false, true,  true,  false}},
    {"fe64",      "BMI2 and ADX, no AVX",                  {false, false, true,  true}},
    {"portable",  "no AVX, BMI or ADX (x86-64 baseline)",  {false, false, false, false}},
}};
// clang-format on

const Presentation* findPresentation(std::string_view name) {
  // The result points into a constant array and stays valid for the whole run. Null means an
  // unknown name; parseOptions rejects those, so runJob can dereference the result directly.
  for (const Presentation& p : presentations)
    if (name == p.profile) return &p;
  return nullptr;
}

// CPUID with the features the presentation lacks cleared; XGETBV's XCR0
// without the state of the register files it lacks.
void answerCpuid(const Features& f, u32 leaf, u32 subleaf, u32 out[4]) {
  // The real processor is asked first and bits are then only cleared, never set. A presentation
  // can thus take features away but not invent them, which is why runsHere has to drop profiles
  // this processor lacks.
  __cpuid_count(leaf, subleaf, out[0], out[1], out[2], out[3]);
  if (leaf == 1 && !f.avx) out[2] &= ~((1u << 28) | (1u << 12) | (1u << 29));  // AVX, FMA, F16C
  if (leaf == 7 && subleaf == 0) {
    if (!f.avx512) {
      // F, DQ, IFMA, PF, ER, CD, BW, VL; VBMI, VBMI2, VNNI, BITALG, VPOPCNTDQ; the rest of EDX's.
      out[1] &= ~((1u << 16) | (1u << 17) | (1u << 21) | (1u << 26) | (1u << 27) | (1u << 28) |
                  (1u << 30) | (1u << 31));
      out[2] &= ~((1u << 1) | (1u << 6) | (1u << 11) | (1u << 12) | (1u << 14));
      out[3] &= ~((1u << 2) | (1u << 3) | (1u << 8) | (1u << 23));
    }
    if (!f.avx) out[1] &= ~(1u << 5);                // AVX2
    if (!f.bmi) out[1] &= ~((1u << 3) | (1u << 8));  // BMI1, BMI2
    if (!f.adx) out[1] &= ~(1u << 19);               // ADX
  }
}

u64 answerXgetbv(const Features& f, u32 index) {
  u32 low, high;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(index));
  // Only XCR0 (index 0) is edited. Bits 5 to 7 are the opmask and zmm state, bit 2 the ymm state:
  // 0xe7 becomes 0x07 without AVX-512 and 0x03 without AVX as well. The x87 and SSE bits stay.
  if (index == 0) {
    if (!f.avx512) low &= ~((1u << 5) | (1u << 6) | (1u << 7));
    if (!f.avx) low &= ~(1u << 2);
  }
  return (u64{high} << 32) | low;
}

// --- the addon file -------------------------------------------------------------------

struct Segment {
  // Addresses are those of the file, so the load bias must be added for a running process. In a
  // loaded segment memsz may exceed filesz, the rest being zero-filled data that has no bytes in
  // the file.
  u64 vaddr, memsz, offset, filesz;
  bool writable, executable;
};

struct Symbol {
  u64 start, size;
  std::string name;
};

// Holds the whole file in memory, because findCpuidSites and sameCode read the code straight from
// bytes through the offsets in code.
struct ElfFile {
  std::string path;
  std::vector<std::uint8_t> bytes;
  std::vector<Segment> loads;
  // Code regions to decode: the executable sections, or the executable
  // segments when the file has no section headers.
  std::vector<Segment> code;
  std::vector<Symbol> symbols;  // functions, sorted by address
};

ElfFile readElf(const std::string& path) {
  ElfFile elf;
  elf.path = path;
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path);
  elf.bytes.assign(std::istreambuf_iterator<char>(in), {});
  const auto& b = elf.bytes;
  // The size is tested first, so that the magic, the class byte and the header copied below all
  // lie inside the buffer.
  if (b.size() < sizeof(Elf64_Ehdr) || std::memcmp(b.data(), ELFMAG, SELFMAG) != 0 ||
      b[EI_CLASS] != ELFCLASS64)
    die(path + " is not a 64-bit ELF file");
  Elf64_Ehdr eh;
  std::memcpy(&eh, b.data(), sizeof eh);
  if (eh.e_machine != EM_X86_64) die(path + " is not x86-64 code");
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    // Headers are copied out with memcpy, since nothing guarantees their alignment inside a byte
    // buffer.
    std::memcpy(&ph, b.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    if (ph.p_type != PT_LOAD) continue;
    elf.loads.push_back({ph.p_vaddr, ph.p_memsz, ph.p_offset, ph.p_filesz, (ph.p_flags & PF_W) != 0,
                         (ph.p_flags & PF_X) != 0});
  }
  // A file without a section table gives an empty list here. It then has no symbols, and its code
  // regions come from the executable segments further down.
  std::vector<Elf64_Shdr> sections(eh.e_shoff != 0 ? eh.e_shnum : 0);
  for (unsigned i = 0; i < sections.size(); ++i)
    std::memcpy(&sections[i], b.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof(Elf64_Shdr));
  for (const Elf64_Shdr& sh : sections) {
    if (sh.sh_type == SHT_PROGBITS && (sh.sh_flags & SHF_EXECINSTR))
      elf.code.push_back({sh.sh_addr, sh.sh_size, sh.sh_offset, sh.sh_size, false, true});
    // For a symbol table, sh_link is the index of the string table that holds its names, so it is
    // checked against the section count before it is used.
    if (sh.sh_type == SHT_SYMTAB && sh.sh_link < sections.size()) {
      const Elf64_Shdr& strtab = sections[sh.sh_link];
      for (u64 off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        std::memcpy(&sym, b.data() + sh.sh_offset + off, sizeof sym);
        // A function symbol with value 0 is an import without an address in this file; kept, it
        // would sort to the front and take part in the lookups of symbolAt.
        if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0) continue;
        const char* raw = reinterpret_cast<const char*>(b.data() + strtab.sh_offset + sym.st_name);
        int status = 0;
        // On success the demangler returns a malloc'ed string, copied into the symbol and then
        // freed. On failure, as for a plain C name, it returns null with a non-zero status: the
        // raw name is used and free does nothing.
        char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
        elf.symbols.push_back({sym.st_value, sym.st_size, status == 0 ? demangled : raw});
        std::free(demangled);
      }
    }
  }
  if (elf.code.empty())
    for (const Segment& s : elf.loads)
      if (s.executable) elf.code.push_back(s);
  // symbolAt does a binary search by start address and relies on this order.
  std::sort(elf.symbols.begin(), elf.symbols.end(),
            [](const Symbol& a, const Symbol& c) { return a.start < c.start; });
  return elf;
}

std::string symbolAt(const ElfFile& elf, u64 offset) {
  // Finds the first symbol that starts after the offset and steps back one, to the last that
  // starts at or before it. With a function at 0x1000 of size 0x40, offset 0x1010 gives +0x10,
  // while 0x1040 lies past its end and gives an empty string. A symbol of size 0 covers one byte.
  auto it = std::upper_bound(elf.symbols.begin(), elf.symbols.end(), offset,
                             [](u64 o, const Symbol& s) { return o < s.start; });
  if (it == elf.symbols.begin()) return "";
  --it;
  if (offset >= it->start + std::max<u64>(it->size, 1)) return "";
  // The function's qualified name without its parameters.
  std::string name = it->name;
  // This has to come before the cut at the first parenthesis, which would otherwise cut the name
  // at "(anonymous namespace)". That text is 21 characters long, and its replacement holds no
  // parenthesis, so the loop ends.
  for (size_t at; (at = name.find("(anonymous namespace)")) != std::string::npos;)
    name.replace(at, 21, "{anonymous}");
  if (const size_t paren = name.find('('); paren != std::string::npos) name.resize(paren);
  return " <" + name + "+" + hex(offset - it->start) + ">";
}

// The bytes of the code regions, compared to tell whether a symbol file
// holds the same code as the addon.
bool sameCode(const ElfFile& a, const ElfFile& b) {
  if (a.code.size() != b.code.size()) return false;
  for (size_t i = 0; i < a.code.size(); ++i) {
    const Segment &x = a.code[i], &y = b.code[i];
    // Equal sizes are established before the memcmp, so one length fits both buffers. Equal
    // addresses matter too, as the symbols are looked up by address.
    if (x.vaddr != y.vaddr || x.filesz != y.filesz) return false;
    if (std::memcmp(a.bytes.data() + x.offset, b.bytes.data() + y.offset, x.filesz) != 0)
      return false;
  }
  return true;
}

// --- decoding -------------------------------------------------------------------------

ZydisDecoder decoder;
ZydisFormatter formatter;

// The place of a general register in user_regs_struct, and its width.
struct RegisterSlot {
  int index = -1;  // -1: none; -2: rip; -3: not a general register
  bool narrow = false;
};

RegisterSlot slotOf(ZydisRegister r) {
  if (r == ZYDIS_REGISTER_NONE) return {};
  // The instruction pointer gets a code of its own because its value in an operand is the address
  // of the next instruction, not the rip stored in the registers.
  if (r == ZYDIS_REGISTER_RIP) return {-2, false};
  if (r == ZYDIS_REGISTER_EIP) return {-2, true};
  const ZydisRegister wide = ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, r);
  // A register that is not its own widest form was named by a part of it. For eax the widest is
  // rax, whose field is word 10 of the structure, so the result is {10, true} and only the low 32
  // bits are used later.
  const bool narrow = wide != r;
#define SLOT(name, field)     \
  case ZYDIS_REGISTER_##name: \
    return {static_cast<int>(offsetof(user_regs_struct, field) / 8), narrow};
  switch (wide) {
    SLOT(RAX, rax)
    SLOT(RBX, rbx)
    SLOT(RCX, rcx)
    SLOT(RDX, rdx)
    SLOT(RSI, rsi)
    SLOT(RDI, rdi)
    SLOT(RBP, rbp)
    SLOT(RSP, rsp)
    SLOT(R8, r8)
    SLOT(R9, r9)
    SLOT(R10, r10)
    SLOT(R11, r11)
    SLOT(R12, r12)
    SLOT(R13, r13)
    SLOT(R14, r14)
    SLOT(R15, r15)
    default: return {-3, false};
  }
#undef SLOT
}

// What effectiveAddress needs to compute an address from a set of registers: segment base + base +
// index * scale + disp. It is worked out once per instruction and then applied to the registers of
// every run.
struct MemoryOperand {
  RegisterSlot base, index;
  u64 scale = 0;
  std::int64_t disp = 0;
  int segment = -1;  // index of fs_base or gs_base, or -1
  bool narrowAddress = false;
  // An AVX-512 access under a writemask: its lanes are chosen by the mask
  // (a secret, in a table scan), like the operands of a conditional move.
  bool masked = false;
  u64 bytes = 0;  // the access's full width
};

// The instruction groups that tell the profiles apart.
enum Group : std::uint8_t {
  groupAvx512 = 1,
  groupAvx = 2,
  groupBmi = 4,
  groupAdx = 8,
  groupIfma = 16,
};

// All that stepCall needs to know about one instruction, kept in Session's cache so that each
// address is decoded once however often it runs.
struct Decoded {
  // The raw bytes are kept so that formatInstruction can decode them again for a message, without
  // storing Zydis's own structures for every instruction.
  std::uint8_t bytes[ZYDIS_MAX_INSTRUCTION_LENGTH];
  std::uint8_t length = 0;
  bool valid = false;
  bool int3 = false;
  const char* variableLatency = nullptr;  // why, when it is on the list
  std::uint8_t groups = 0;
  bool maskedMemory = false;  // an AVX-512 memory operand under a writemask
  std::vector<MemoryOperand> memory;
};

// Variable-latency instructions (docs/constant-time.md gives the reasons).
const char* variableLatencyReason(ZydisMnemonic m) {
  const char* name = ZydisMnemonicGetString(m);
  if (name == nullptr) return nullptr;
  const std::string_view n(name);
  for (std::string_view exact : {"div", "idiv"}) {
    if (n == exact) return "integer division";
  }
  for (std::string_view exact : {"pdep", "pext"}) {
    if (n == exact) return "PDEP/PEXT (microcoded, by the mask's bits, before Zen 3)";
  }
  for (std::string_view prefix : {"divs", "divp", "vdiv", "fdiv", "fidiv"}) {
    if (n.starts_with(prefix)) return "floating-point division";
  }
  for (std::string_view prefix : {"sqrt", "vsqrt", "fsqrt"}) {
    if (n.starts_with(prefix)) return "square root";
  }
  for (std::string_view exact : {"fprem", "fprem1", "fsin", "fcos", "fsincos", "fptan", "fpatan",
                                 "fyl2x", "fyl2xp1", "f2xm1", "fscale", "fxtract"}) {
    if (n == exact) return "x87 microcoded operation";
  }
  for (std::string_view prefix : {"vgather", "vpgather"}) {
    if (n.starts_with(prefix)) return "gather";
  }
  for (std::string_view prefix : {"vscatter", "vpscatter"}) {
    if (n.starts_with(prefix)) return "scatter";
  }
  return nullptr;
}

// An undecodable input gives a result with valid false and everything else at its default. The
// caller passes how many bytes it really has, which may be fewer than the longest instruction.
Decoded decodeBytes(const std::uint8_t* code, size_t available) {
  Decoded d;
  ZydisDecodedInstruction insn;
  ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, code, available, &insn, ops))) return d;
  d.valid = true;
  d.length = insn.length;
  std::memcpy(d.bytes, code, insn.length);
  d.int3 = insn.mnemonic == ZYDIS_MNEMONIC_INT3;
  d.variableLatency = variableLatencyReason(insn.mnemonic);
  const char* ext = ZydisISAExtGetString(insn.meta.isa_ext);
  const std::string_view e(ext != nullptr ? ext : "");
  // The encoding decides first, because an EVEX instruction needs AVX-512 even when it works on
  // xmm or ymm registers. The name test adds the opmask instructions, which are AVX-512 but
  // VEX-encoded.
  if (insn.encoding == ZYDIS_INSTRUCTION_ENCODING_EVEX || e.starts_with("AVX512"))
    d.groups |= groupAvx512;
  else if (e == "AVX" || e == "AVX2" || e == "FMA" || e == "F16C" || e == "AVXAES" ||
           e == "AVX2GATHER" || e == "VPCLMULQDQ")
    d.groups |= groupAvx;
  if (e == "BMI1" || e == "BMI2") d.groups |= groupBmi;
  if (e == "ADOX_ADCX") d.groups |= groupAdx;
  if (insn.mnemonic == ZYDIS_MNEMONIC_VPMADD52LUQ || insn.mnemonic == ZYDIS_MNEMONIC_VPMADD52HUQ)
    d.groups |= groupIfma;
  // A NOP's memory operand is never accessed; LEA's is an address only.
  if (insn.mnemonic == ZYDIS_MNEMONIC_NOP) return d;
  // operand_count includes the implicit operands, unlike operand_count_visible, so the stack slot
  // of a PUSH or CALL and the rsi and rdi accesses of string instructions are compared as well.
  for (unsigned i = 0; i < insn.operand_count; ++i) {
    const ZydisDecodedOperand& op = ops[i];
    if (op.type != ZYDIS_OPERAND_TYPE_MEMORY) continue;
    if (op.mem.type == ZYDIS_MEMOP_TYPE_AGEN) continue;
    if (op.mem.type == ZYDIS_MEMOP_TYPE_VSIB) continue;  // gathers and scatters: on the list
    MemoryOperand m;
    m.base = slotOf(op.mem.base);
    m.index = slotOf(op.mem.index);
    m.scale = op.mem.scale;
    // Without a displacement the value is taken as 0, so the sum in effectiveAddress needs no
    // special case.
    m.disp = op.mem.disp.has_displacement ? op.mem.disp.value : 0;
    if (op.mem.segment == ZYDIS_REGISTER_FS)
      m.segment = static_cast<int>(offsetof(user_regs_struct, fs_base) / 8);
    if (op.mem.segment == ZYDIS_REGISTER_GS)
      m.segment = static_cast<int>(offsetof(user_regs_struct, gs_base) / 8);
    m.narrowAddress = insn.address_width == 32;
    // Stops at once: an address that cannot be computed could not be compared between the runs
    // either. The code -3 comes from slotOf for any register without a slot there.
    if (m.base.index == -3 || m.index.index == -3)
      die("a memory operand through an unknown register");
    // In the EVEX encoding k0 in the mask field means no masking, so only k1 to k7 count as a
    // writemask.
    m.masked = insn.avx.mask.reg != ZYDIS_REGISTER_NONE && insn.avx.mask.reg != ZYDIS_REGISTER_K0;
    // Zydis gives the operand's size in bits; a zmm access of 512 bits becomes 64 bytes.
    m.bytes = op.size / 8;
    d.maskedMemory = d.maskedMemory || m.masked;
    d.memory.push_back(m);
  }
  return d;
}

std::string formatInstruction(const Decoded& d, u64 address) {
  ZydisDecodedInstruction insn;
  ZydisDecodedOperand ops[ZYDIS_MAX_OPERAND_COUNT];
  if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, d.bytes, d.length, &insn, ops)))
    return "(undecodable)";
  char text[256];
  // The run-time address is passed so that relative branch targets are printed as absolute
  // addresses. Only the visible operands are formatted, as in an ordinary disassembly.
  if (!ZYAN_SUCCESS(ZydisFormatterFormatInstruction(
          &formatter, &insn, ops, insn.operand_count_visible, text, sizeof text, address, nullptr)))
    return "(unformattable)";
  return text;
}

// The registers must be those from before the instruction runs. For base 0x7000, index 3, scale 8
// and displacement -8 the result is 0x7000 + 0x18 - 8 = 0x7010; unsigned arithmetic wraps, so
// negative displacements need no care.
u64 effectiveAddress(const MemoryOperand& m, const user_regs_struct& regs, u64 next) {
  const auto* r = reinterpret_cast<const u64*>(&regs);
  auto value = [&](const RegisterSlot& s) -> u64 {
    if (s.index == -1) return 0;
    // A rip-relative operand counts from the end of its instruction: displacement 0x10 in a 7-byte
    // instruction at 0x1000 means 0x1007 + 0x10 = 0x1017.
    if (s.index == -2) return s.narrow ? next & 0xffffffffu : next;
    const u64 v = r[s.index];
    return s.narrow ? v & 0xffffffffu : v;
  };
  u64 ea = value(m.base) + value(m.index) * m.scale + static_cast<u64>(m.disp);
  // The cut to 32 bits applies to base, index and displacement together, and has to happen before
  // the segment base is added, which is used in full.
  if (m.narrowAddress) ea &= 0xffffffffu;
  if (m.segment >= 0) ea += r[m.segment];
  return ea;
}

// --- the traced processes -------------------------------------------------------------

struct Mapping {
  // The range is half open: end is the first address after the mapping. offset is where in the
  // file the mapping starts.
  u64 start, end, offset;
  std::string name;  // the file's name without its directory; empty for anonymous memory
  bool readable, writable;
};

std::vector<Mapping> readMaps(pid_t pid) {
  std::vector<Mapping> maps;
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(in, line)) {
    char perms[8], dev[16];
    unsigned long long start, end, offset, inode;
    int consumed = 0;
    // The path is not scanned but taken from where %n says the fixed fields end, so names with
    // spaces survive. %n does not count in sscanf's result, hence the test against 6. A line
    // without a path leaves the name empty.
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %15s %llu %n", &start, &end, perms, &offset,
                    dev, &inode, &consumed) < 6)
      continue;
    Mapping m{start, end, offset, "", perms[0] == 'r', perms[1] == 'w'};
    if (consumed > 0 && static_cast<size_t>(consumed) < line.size()) m.name = line.substr(consumed);
    const auto slash = m.name.rfind('/');
    // Only the last path component is kept, because it is compared with addonName_. Names such as
    // [stack] have no slash and stay whole.
    if (slash != std::string::npos) m.name = m.name.substr(slash + 1);
    maps.push_back(m);
  }
  return maps;
}

// Reads the host's memory in one system call without changing the host. The result is true only if
// the full length came through; got, when given, receives the number of bytes read, 0 after an
// error. Planted breakpoints are read as they are, so decodeAt has to undo them.
bool readMemory(pid_t pid, u64 address, void* to, size_t length, size_t* got = nullptr) {
  iovec local{to, length}, remote{reinterpret_cast<void*>(address), length};
  const ssize_t n = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  if (got != nullptr) *got = n < 0 ? 0 : static_cast<size_t>(n);
  return n == static_cast<ssize_t>(length);
}

// What the traced runs showed first.
struct Finding {
  enum class Kind { none, branch, address, instruction, failure } kind = Kind::none;
  std::string text;
};

const char* kindName(Finding::Kind k) {
  switch (k) {
    case Finding::Kind::branch: return "a branch whose direction differs between runs";
    case Finding::Kind::address: return "a memory address that differs between runs";
    case Finding::Kind::instruction: return "a variable-latency instruction";
    case Finding::Kind::failure: return "a failure";
    default: return "nothing";
  }
}

// Carries control out of a session that cannot go on. Session::fail stores the text in finding_
// before it throws, so runJob can catch this type and read the reason from finding().
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The runs of one profile (or of one control on it), each a host process,
// single-stepped in lockstep through the traced calls.
class Session {
 public:
  Session(const ElfFile& addon, const ElfFile* symbols, const Presentation& presentation,
          std::vector<std::string> argv)
      : addon_(addon),
        addonName_(addon.path.substr(addon.path.rfind('/') + 1)),
        symbols_(symbols),
        presentation_(presentation),
        argv_(std::move(argv)) {
    cache_.reserve(1 << 16);
  }
  // Hosts still stopped after a finding or a failure are killed and reaped here. A pid of -1 marks
  // one that has already been reaped, so that no signal goes to a number the system may have given
  // to another process.
  ~Session() {
    for (Child& c : children_)
      if (c.pid > 0) {
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, __WALL);
      }
  }

  // Starts one host per input and runs each to its first traced call.
  void start(const std::vector<std::vector<std::uint8_t>>& inputs);
  // Traces the traced call at which every run stands. False at the first
  // finding (finding() tells it).
  bool traceCall(u64 stepLimit);
  // The work of traceCall. The step count is passed by reference so that traceCall still has it
  // when a Failure cuts the call short.
  bool stepCall(u64 stepLimit, u64& steps);
  // Runs every host to its next traced call.
  void nextCall();
  // Lets the hosts finish; their results, 2 x 64 bytes each.
  std::vector<std::vector<std::uint8_t>> finish();

  const Finding& finding() const { return finding_; }
  const std::string& chosen() const { return chosen_; }
  std::uint8_t groups() const { return groups_; }
  const std::vector<u64>& callSteps() const { return callSteps_; }
  double seconds() const { return seconds_; }
  u64 cpuidAnswers() const { return cpuidAnswers_; }
  u64 maskedMemorySteps() const { return maskedMemory_; }
  size_t runs() const { return children_.size(); }
  std::vector<std::pair<std::string, u64>> stepsByModule() const {
    std::vector<std::pair<std::string, u64>> out;
    for (size_t i = 0; i < modules_.size(); ++i) out.emplace_back(modules_[i], moduleSteps_[i]);
    return out;
  }

 private:
  struct Child {
    pid_t pid = -1;
    int output = -1;
    // The tracer's copy, read at the host's last stop. A change takes effect only once it is
    // written back with PTRACE_SETREGS, before the host runs on.
    user_regs_struct regs{};
  };
  // One CPUID or XGETBV in the addon: the first byte, which the breakpoint overwrites, and the
  // length by which rip must advance once the answer has been filled in.
  struct Site {
    std::uint8_t original;
    bool xgetbv;
    std::uint8_t length;
  };
  struct Entry {
    Decoded decoded;
    // Index into modules_ and moduleSteps_, so that counting a step costs no string lookup.
    std::uint8_t module;
  };

  [[noreturn]] void fail(const std::string& text) {
    // Keeps a finding that is already there, so the first cause is the one reported.
    if (finding_.kind == Finding::Kind::none) finding_ = {Finding::Kind::failure, text};
    throw Failure(text);
  }
  u32 runToMarker(Child& c);
  void emulate(Child& c, u64 address, const Site& site);
  void findCpuidSites();
  void plantBreakpoints(Child& c);
  std::string chosenProfile(const Child& c, bool afterChoice);
  const Entry& decodeAt(const Child& c, u64 address);
  const Mapping* mappingOf(u64 address) const;
  bool fullyMapped(u64 address, u64 bytes) const;
  std::string where(u64 address) const;
  std::string describe(u64 address);
  void checkSameStart();

  const ElfFile& addon_;
  std::string addonName_;
  const ElfFile* symbols_;
  const Presentation& presentation_;
  std::vector<std::string> argv_;
  std::vector<Child> children_;
  // The addon's load bias, the same in all runs; start checks that. A run-time address minus this
  // is an address in the file.
  u64 base_ = 0;
  std::map<u64, Site> sites_;  // run-time addresses of the addon's CPUID and XGETBV
  // The mappings of run 0, which stand for every run, because start insists on the same load
  // address and the same stack pointer.
  std::vector<Mapping> maps_;
  // Keyed by run-time address and filled from the memory of run 0. Entries are never dropped,
  // which relies on the code staying unchanged while it is traced.
  std::unordered_map<u64, Entry> cache_;
  std::vector<std::string> modules_;
  std::vector<u64> moduleSteps_;
  Finding finding_;
  std::string chosen_;
  std::uint8_t groups_ = 0;
  std::vector<u64> callSteps_;
  double seconds_ = 0;
  u64 cpuidAnswers_ = 0;
  u64 maskedMemory_ = 0;
};

bool Session::fullyMapped(u64 address, u64 bytes) const {
  // Walks from one mapping to the next and fails at a gap or an unreadable one. For 64 bytes at
  // 0x1fe0, with mappings 0x1000-0x2000 and 0x2000-0x3000, it goes to 0x2000, then to 0x3000, past
  // the end at 0x2020, and answers true.
  for (u64 at = address; at < address + bytes;) {
    const Mapping* m = mappingOf(at);
    if (m == nullptr || !m->readable) return false;
    at = m->end;
  }
  return true;
}

// The pointer goes into maps_ and is valid only until the mappings are read again.
const Mapping* Session::mappingOf(u64 address) const {
  for (const Mapping& m : maps_)
    if (address >= m.start && address < m.end) return &m;
  return nullptr;
}

std::string Session::where(u64 address) const {
  const Mapping* m = mappingOf(address);
  if (m == nullptr || m->name.empty()) return hex(address);
  // For the addon the offset is the address in the file, which is what its symbols use. For other
  // files it is the offset in the file: 0x234 into a mapping made from offset 0x1000 prints as
  // +0x1234.
  if (m->name == addonName_ && address >= base_) {
    const u64 offset = address - base_;
    return "addon+" + hex(offset) + (symbols_ != nullptr ? symbolAt(*symbols_, offset) : "");
  }
  return m->name + "+" + hex(address - m->start + m->offset);
}

// "addon+0x1234 <function+0x10> `jne 0x...`"
std::string Session::describe(u64 address) {
  // Run 0 stands for all: the runs have the same code at the same addresses.
  const Child& c = children_[0];
  return where(address) + " `" + formatInstruction(decodeAt(c, address).decoded, address) + "`";
}

// Needs base_ to be set, as the sites are stored under run-time addresses. Decodes each region
// from its start, instruction after instruction; where the bytes do not decode, it moves on by a
// single byte and tries again.
void Session::findCpuidSites() {
  for (const Segment& region : addon_.code) {
    const std::uint8_t* code = addon_.bytes.data() + region.offset;
    u64 at = 0;
    while (at < region.filesz) {
      ZydisDecodedInstruction insn;
      if (!ZYAN_SUCCESS(ZydisDecoderDecodeInstruction(&decoder, nullptr, code + at,
                                                      region.filesz - at, &insn))) {
        ++at;
        continue;
      }
      if (insn.mnemonic == ZYDIS_MNEMONIC_CPUID || insn.mnemonic == ZYDIS_MNEMONIC_XGETBV)
        sites_[base_ + region.vaddr + at] = {code[at], insn.mnemonic == ZYDIS_MNEMONIC_XGETBV,
                                             insn.length};
      at += insn.length;
    }
  }
  // Without a site the addon would never be shown the presented features, and the trace would say
  // nothing about the chosen profile.
  if (sites_.empty()) fail("no CPUID instruction in the addon's code");
}

void Session::plantBreakpoints(Child& c) {
  for (const auto& [address, site] : sites_) {
    // PTRACE_PEEKTEXT returns the word itself, so -1 may be valid data; only errno, cleared
    // beforehand, tells an error.
    errno = 0;
    const long word = ptrace(PTRACE_PEEKTEXT, c.pid, address, nullptr);
    if (errno != 0) fail("cannot read the addon's code at " + hex(address));
    if ((word & 0xff) != site.original) fail("the addon in memory differs from its file");
    // x86 is little-endian, so the lowest byte of the word is the one at the address. CPUID is 0f
    // a2: a word ending in 0xa20f becomes one ending in 0xa2cc. The other seven bytes are written
    // back as just read, so a breakpoint planted nearby stays in place.
    if (ptrace(PTRACE_POKETEXT, c.pid, address, (word & ~0xffL) | 0xcc) != 0)
      fail("cannot plant a breakpoint at " + hex(address));
  }
}

// Puts the answer into the registers as the instruction would have done. CPUID takes its leaf from
// eax and its subleaf from ecx, both read before they are overwritten; the 32-bit results clear
// the upper halves of the registers, as on the processor.
void Session::emulate(Child& c, u64 address, const Site& site) {
  if (site.xgetbv) {
    const u64 v = answerXgetbv(presentation_.features, static_cast<u32>(c.regs.rcx));
    c.regs.rax = v & 0xffffffffu;
    c.regs.rdx = v >> 32;
  } else {
    u32 out[4];
    answerCpuid(presentation_.features, static_cast<u32>(c.regs.rax), static_cast<u32>(c.regs.rcx),
                out);
    c.regs.rax = out[0];
    c.regs.rbx = out[1];
    c.regs.rcx = out[2];
    c.regs.rdx = out[3];
  }
  // Set from the site's address and not from the current rip, which is one past the int3 when the
  // breakpoint was hit but still at the site when single-stepping arrived there. Both callers thus
  // continue behind the whole instruction.
  c.regs.rip = address + site.length;
  ++cpuidAnswers_;
  if (ptrace(PTRACE_SETREGS, c.pid, nullptr, &c.regs) != 0) fail("PTRACE_SETREGS failed");
}

// Lets one host run freely until its next marker, answering CPUID and XGETBV on the way, and
// returns the marker with c.regs up to date. After a marker's int3, rip already stands behind it,
// so tracing or running can simply go on from there.
u32 Session::runToMarker(Child& c) {
  for (int signal = 0;;) {
    if (ptrace(PTRACE_CONT, c.pid, nullptr, signal) != 0) fail("PTRACE_CONT failed");
    signal = 0;
    int status = 0;
    if (waitpid(c.pid, &status, __WALL) != c.pid) fail("waitpid failed");
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      // The host has been reaped, so the destructor must not touch this pid again.
      c.pid = -1;
      fail(WIFEXITED(status) ? "the host exited with status " + std::to_string(WEXITSTATUS(status))
                             : std::string("the host died of ") + strsignal(WTERMSIG(status)));
    }
    if (WSTOPSIG(status) != SIGTRAP) {
      // Any signal other than SIGTRAP belongs to the host and is handed back with the next
      // PTRACE_CONT. The SIGTRAPs of breakpoints and markers are swallowed, because signal is
      // reset to 0 on each pass.
      signal = WSTOPSIG(status);
      continue;
    }
    if (ptrace(PTRACE_GETREGS, c.pid, nullptr, &c.regs) != 0) fail("PTRACE_GETREGS failed");
    // An executed int3 leaves rip one byte past itself, so the site is looked up at rip - 1.
    const auto site = sites_.find(c.regs.rip - 1);
    if (site != sites_.end()) {
      emulate(c, site->first, site->second);
      continue;
    }
    const u32 marker = static_cast<u32>(c.regs.rax);
    if (marker == trace::markLoaded || marker == trace::markStart || marker == trace::markEnd)
      return marker;
    fail("an unexpected SIGTRAP at " + where(c.regs.rip));
  }
}

// The dispatcher's choice, read from the addon's memory. The profile table
// is an array of rows whose first member is the name, a string_view
// (length, then pointer); the choice is a reference to one row that a
// function-local static keeps: after the first call, the one pointer to a
// row in the addon's writable data, before it none.
std::string Session::chosenProfile(const Child& c, bool afterChoice) {
  struct Image {
    u64 start;
    std::vector<std::uint8_t> bytes;
    bool writable;
  };
  std::vector<Image> images;
  for (const Segment& s : addon_.loads) {
    // Takes memsz and not filesz bytes, so that zero-initialised data is included, where a static
    // set at run time may live.
    Image image{base_ + s.vaddr, std::vector<std::uint8_t>(s.memsz), s.writable};
    if (!readMemory(c.pid, image.start, image.bytes.data(), image.bytes.size()))
      fail("cannot read the addon's segment at " + hex(image.start));
    images.push_back(std::move(image));
  }
  // Translates an address in the host to the copied bytes, or to null when the range is not wholly
  // inside one segment. Most words tried as pointers in the scan below are no pointers at all, so
  // null is the usual answer.
  auto bytesAt = [&](u64 address, size_t length) -> const std::uint8_t* {
    for (const Image& image : images)
      if (address >= image.start && address + length <= image.start + image.bytes.size())
        return image.bytes.data() + (address - image.start);
    return nullptr;
  };
  std::map<u64, std::string> rows;
  for (const Image& image : images) {
    if (!image.writable) continue;
    for (size_t off = 0; off + 16 <= image.bytes.size(); off += 8) {
      u64 length, pointer;
      std::memcpy(&length, image.bytes.data() + off, 8);
      std::memcpy(&pointer, image.bytes.data() + off + 8, 8);
      for (const Presentation& p : presentations) {
        // A row needs both the right length and the right text: for "fe64" the number 4 followed
        // by a pointer to those four letters. Comparing lengths first spares the address lookup
        // for nearly every word.
        if (length != std::strlen(p.profile)) continue;
        const std::uint8_t* text = bytesAt(pointer, length);
        if (text != nullptr && std::memcmp(text, p.profile, length) == 0)
          rows[image.start + off] = p.profile;
      }
    }
  }
  // Exactly one match per presentation is required. A missing profile, or a second string_view
  // with the same name in writable data, would make the search for the choice ambiguous.
  if (rows.size() != presentations.size())
    fail("found " + std::to_string(rows.size()) + " rows of the profile table in the addon, not " +
         std::to_string(presentations.size()));
  std::vector<std::string> choices;
  for (const Image& image : images) {
    if (!image.writable) continue;
    for (size_t off = 0; off + 8 <= image.bytes.size(); off += 8) {
      u64 word;
      std::memcpy(&word, image.bytes.data() + off, 8);
      const auto row = rows.find(word);
      if (row != rows.end()) choices.push_back(row->second);
    }
  }
  // Finding no pointer to a row before the first call shows that the one found afterwards was put
  // there by that call.
  if (!afterChoice) {
    if (!choices.empty()) fail("the addon holds a choice of profile before its first call");
    return "";
  }
  if (choices.size() != 1)
    fail("found " + std::to_string(choices.size()) +
         " pointers to rows of the profile table, not the one of the choice");
  return choices[0];
}

// Stepping compares absolute addresses, so the runs must start with the same stack pointer;
// otherwise the first stack access would already count as a difference. The same rip also means
// that the first pass of stepCall never needs a previous instruction.
void Session::checkSameStart() {
  for (size_t i = 1; i < children_.size(); ++i)
    if (children_[i].regs.rsp != children_[0].regs.rsp ||
        children_[i].regs.rip != children_[0].regs.rip)
      fail("run " + std::to_string(i) + " reached the traced call at another stack address");
}

void Session::start(const std::vector<std::vector<std::uint8_t>>& inputs) {
  std::vector<char*> argv;
  // The pointers go into the strings of argv_, which the session keeps alive until execv has
  // copied them.
  for (std::string& a : argv_) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (const auto& input : inputs) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) fail("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      // The same addresses in every run.
      personality(static_cast<unsigned long>(personality(0xffffffff)) | ADDR_NO_RANDOMIZE);
      // Makes the following execv stop the host with a SIGTRAP, which the parent waits for below.
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv failed. _Exit leaves out the parent's exit handlers and its copied,
      // unflushed output buffers.
      std::_Exit(127);
    }
    close(in[0]);
    close(out[1]);
    Child c;
    c.pid = pid;
    c.output = out[0];
    // Registered before the first wait, so that the destructor cleans this host up if anything
    // below fails.
    children_.push_back(c);
    int status = 0;
    if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status))
      fail("the host did not start under ptrace");
    // Has the kernel kill the hosts when the tracer itself dies, so that none is left behind.
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_EXITKILL);
    // makeInputs builds 200 bytes, which fit into the pipe, so the write does not block although
    // the host is stopped and not reading yet.
    if (write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      fail("cannot write the host's input");
    close(in[1]);
  }
  for (size_t i = 0; i < children_.size(); ++i) {
    Child& c = children_[i];
    if (runToMarker(c) != trace::markLoaded) fail("the host did not report the addon loaded");
    // The first run settles the load address, the breakpoint sites and the mappings. The others
    // only have to agree on the address, since sites_ and cache_ are keyed by it.
    if (i == 0) {
      base_ = c.regs.rdi;
      findCpuidSites();
      maps_ = readMaps(c.pid);
      chosenProfile(c, false);
    } else if (c.regs.rdi != base_) {
      fail("the addon was loaded at another address in run " + std::to_string(i) +
           " (address-space randomisation?)");
    }
    // Planted while the host still stands at the loaded marker, so that the dispatcher's CPUIDs in
    // the warm-up call already trap.
    plantBreakpoints(c);
  }
  for (Child& c : children_)
    if (runToMarker(c) != trace::markStart) fail("the host did not reach the traced call");
  // Read again because the warm-up call ran in between and may have mapped more memory.
  maps_ = readMaps(children_[0].pid);
  chosen_ = chosenProfile(children_[0], true);
  checkSameStart();
}

// Valid only after a traceCall that returned true: stepCall has then moved every host behind its
// end marker, and the code up to the next start marker runs at full speed.
void Session::nextCall() {
  for (Child& c : children_)
    if (runToMarker(c) != trace::markStart) fail("the host did not reach its next traced call");
  checkSameStart();
}

std::vector<std::vector<std::uint8_t>> Session::finish() {
  std::vector<std::vector<std::uint8_t>> results;
  for (Child& c : children_) {
    if (ptrace(PTRACE_CONT, c.pid, nullptr, 0) != 0) fail("PTRACE_CONT failed");
    int status = 0;
    // The results are read only after the host has exited. That works because the 128 bytes fit
    // into the pipe and stay there until the tracer reads them.
    if (waitpid(c.pid, &status, __WALL) != c.pid) fail("waitpid failed");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the host did not end normally");
    c.pid = -1;
    std::vector<std::uint8_t> result(128);
    size_t got = 0;
    while (got < result.size()) {
      // A pipe may deliver less than asked for, so reading goes on until all 128 bytes are there;
      // an early end of file is a failure.
      const ssize_t n = read(c.output, result.data() + got, result.size() - got);
      if (n <= 0) fail("the host wrote no results");
      got += static_cast<size_t>(n);
    }
    results.push_back(std::move(result));
  }
  return results;
}

// The reference stays valid while further entries are added, because an unordered_map does not
// move its elements when it grows. stepCall relies on this when describe() decodes another address
// while it holds an entry.
const Session::Entry& Session::decodeAt(const Child& c, u64 address) {
  const auto it = cache_.find(address);
  if (it != cache_.end()) return it->second;
  std::uint8_t code[ZYDIS_MAX_INSTRUCTION_LENGTH] = {};
  size_t got = 0;
  readMemory(c.pid, address, code, sizeof code, &got);
  // Puts back the original byte of every breakpoint inside the window, not just at the address
  // itself, so that the instruction is decoded as the addon's file has it.
  for (size_t i = 0; i < got; ++i) {
    const auto site = sites_.find(address + i);
    if (site != sites_.end()) code[i] = site->second.original;
  }
  Entry e{decodeBytes(code, got), 0};
  if (!e.decoded.valid) fail("cannot decode the instruction at " + where(address));
  const Mapping* m = mappingOf(address);
  std::string module = m == nullptr || m->name.empty() ? "anonymous memory" : m->name;
  if (module == addonName_) module = "addon";
  if (module != "addon") e.decoded.groups = 0;  // only the addon's code tells its profile
  // A module gets its number when its first instruction is decoded, and modules_ and moduleSteps_
  // grow together to stay parallel.
  const auto known = std::find(modules_.begin(), modules_.end(), module);
  e.module = static_cast<std::uint8_t>(known - modules_.begin());
  if (known == modules_.end()) {
    modules_.push_back(module);
    moduleSteps_.push_back(0);
  }
  return cache_.emplace(address, std::move(e)).first->second;
}

bool Session::traceCall(u64 stepLimit) {
  const auto begin = std::chrono::steady_clock::now();
  u64 steps = 0;
  bool clean = false;
  try {
    clean = stepCall(stepLimit, steps);
  } catch (const Failure&) {
    callSteps_.push_back(steps);
    throw;
  }
  callSteps_.push_back(steps);
  seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return clean;
}

// Each pass looks at the instruction all runs are about to execute, and steps it only if nothing
// was found: same rip, no listed instruction, same operand addresses. Registers are from before
// the instruction, as effectiveAddress needs. A REP string instruction traps after each iteration,
// so each one is a step whose addresses are compared anew.
bool Session::stepCall(u64 stepLimit, u64& steps) {
  u64 previous = 0;
  const size_t n = children_.size();
  for (;;) {
    const u64 rip = children_[0].regs.rip;
    for (size_t i = 1; i < n; ++i) {
      if (children_[i].regs.rip == rip) continue;
      // Blames the previous instruction, since that is where the runs parted.
      finding_ = {Finding::Kind::branch,
                  "after " + describe(previous) + " (instruction " + withCommas(steps) +
                      " of the call), run 0 went on at " + where(rip) + ", run " +
                      std::to_string(i) + " at " + where(children_[i].regs.rip)};
      return false;
    }
    if (const auto site = sites_.find(rip); site != sites_.end()) {
      // Single-stepping stops before the planted int3 runs, so the answer is filled in and the
      // breakpoint is never hit here. It must come before decodeAt, which hides planted
      // breakpoints.
      for (Child& c : children_) emulate(c, rip, site->second);
      previous = rip;
      ++steps;
      continue;
    }
    const Entry& entry = decodeAt(children_[0], rip);
    const Decoded& d = entry.decoded;
    // Planted breakpoints have been dealt with above, so an int3 here is the code's own: the end
    // marker, or else a failure.
    if (d.int3) {
      for (Child& c : children_) {
        if (static_cast<u32>(c.regs.rax) != trace::markEnd)
          fail("an int3 inside the traced call at " + where(rip));
        // The marker is not executed but skipped; rip ends up where it would be after the trap, as
        // nextCall and finish expect.
        c.regs.rip = rip + 1;
        if (ptrace(PTRACE_SETREGS, c.pid, nullptr, &c.regs) != 0) fail("PTRACE_SETREGS failed");
      }
      break;
    }
    // Reported whatever its operands are; no comparison between runs is made for it.
    if (d.variableLatency != nullptr) {
      finding_ = {Finding::Kind::instruction, std::string(d.variableLatency) + ": " +
                                                  describe(rip) + " (instruction " +
                                                  withCommas(steps) + " of the call)"};
      return false;
    }
    for (size_t k = 0; k < d.memory.size(); ++k) {
      const u64 next = rip + d.length;
      const u64 first = effectiveAddress(d.memory[k], children_[0].regs, next);
      // (The mappings are read again once before such a finding: the stack
      // may have grown since.)
      if (d.memory[k].masked && !fullyMapped(first, d.memory[k].bytes) &&
          !((maps_ = readMaps(children_[0].pid)), fullyMapped(first, d.memory[k].bytes))) {
        // Example: a 64-byte masked load that starts 32 bytes before the end of the last mapped
        // page. It faults only if the mask selects a lane beyond the page, so its behaviour
        // depends on the mask even when the address is the same in all runs.
        finding_ = {Finding::Kind::address,
                    describe(rip) + " (instruction " + withCommas(steps) +
                        " of the call): a masked access at " + hex(first) +
                        " whose full width is not all mapped memory, where the mask decides "
                        "whether a lane faults"};
        return false;
      }
      // Comparing every run with run 0 is enough, since addresses equal to the same one are equal
      // to each other.
      for (size_t i = 1; i < n; ++i) {
        const u64 other = effectiveAddress(d.memory[k], children_[i].regs, next);
        if (other == first) continue;
        finding_ = {Finding::Kind::address,
                    describe(rip) + " (instruction " + withCommas(steps) +
                        " of the call): memory operand " + std::to_string(k) + " at " + hex(first) +
                        " in run 0, at " + hex(other) + " in run " + std::to_string(i)};
        return false;
      }
    }
    // Counted only after all checks, so groups_ holds what was executed and not merely decoded.
    groups_ |= d.groups;
    if (d.maskedMemory) ++maskedMemory_;
    ++moduleSteps_[entry.module];
    // All hosts are set going before the first wait, so their steps can overlap instead of running
    // one after another.
    for (Child& c : children_)
      if (ptrace(PTRACE_SINGLESTEP, c.pid, nullptr, 0) != 0) fail("PTRACE_SINGLESTEP failed");
    for (Child& c : children_) {
      int status = 0;
      if (waitpid(c.pid, &status, __WALL) != c.pid) fail("waitpid failed");
      if (!WIFSTOPPED(status)) {
        c.pid = -1;
        fail("the host ended inside the traced call, at " + where(rip));
      }
      // Outside the traced calls runToMarker passes signals on; here one ends the trace, because a
      // handler would add instructions of its own.
      if (WSTOPSIG(status) != SIGTRAP)
        fail(std::string("the host got ") + strsignal(WSTOPSIG(status)) + " at " + describe(rip));
      if (ptrace(PTRACE_GETREGS, c.pid, nullptr, &c.regs) != 0) fail("PTRACE_GETREGS failed");
    }
    previous = rip;
    if (++steps > stepLimit) fail("the traced call ran past " + withCommas(stepLimit) + " steps");
  }
  return true;
}

// --- the jobs -------------------------------------------------------------------------

struct SplitMix64 {
  u64 state;
  u64 next() {
    u64 z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

struct Options {
  std::string host, addon, controlAddon, symbols;
  std::vector<std::string> profiles, controls;
  int runs = 3;
  int jobs = 2;
  // Replaced by a random value in parseOptions unless --seed is given.
  u64 seed = 0;
  bool pin = true;
  // Bounds one traced call, so that a host stuck in a loop ends as a failure. No option changes
  // it.
  u64 stepLimit = 50'000'000;
};

struct Job {
  std::string profile, control;  // control empty for the real runs
};

// A control's kind of finding, and the function of the control addon that
// carries it.
struct Control {
  const char* name;
  const char* function;
  Finding::Kind expected;
};
constexpr std::array<Control, 3> controls = {{
    {"branch", "signBranchControl", Finding::Kind::branch},
    {"index", "signIndexControl", Finding::Kind::address},
    {"divide", "signDivideControl", Finding::Kind::instruction},
}};

const Control* findControl(std::string_view name) {
  for (const Control& c : controls)
    if (name == c.name) return &c;
  return nullptr;
}

// The inputs of the runs: one public message, and per run a key and random
// data (the last run's extreme).
std::vector<std::vector<std::uint8_t>> makeInputs(int runs, u64 seed) {
  SplitMix64 rng{seed};
  std::vector<std::uint8_t> message(100);
  // The message is the same in all runs, since it is public and may steer the code. The bytes wrap
  // at 256: i = 7 gives 7 * 37 + 1 = 260, stored as 4.
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 37 + 1);
  std::vector<std::vector<std::uint8_t>> inputs;
  for (int r = 0; r < runs; ++r) {
    // One input is the message length in four bytes (100, 0, 0, 0), the message, 32 key bytes and
    // 64 bytes of random data, 200 in all. The length is written into the first byte alone, so the
    // message must stay below 256 bytes.
    std::vector<std::uint8_t> in = {static_cast<std::uint8_t>(message.size()), 0, 0, 0};
    in.insert(in.end(), message.begin(), message.end());
    // With only two runs, as for the controls, both get random values.
    const bool extreme = runs > 2 && r == runs - 1;
    for (int i = 0; i < 96; ++i)
      in.push_back(extreme ? (i < 32 ? 0xff : 0x00) : static_cast<std::uint8_t>(rng.next()));
    inputs.push_back(std::move(in));
  }
  return inputs;
}

std::string groupNames(std::uint8_t g) {
  std::string s;
  auto add = [&](const char* name) { s += (s.empty() ? "" : ", ") + std::string(name); };
  if (g & groupIfma) add("AVX-512 IFMA");
  if (g & groupAvx512) add("AVX-512");
  if (g & groupAvx) add("AVX/AVX2");
  if (g & groupBmi) add("BMI1/BMI2");
  if (g & groupAdx) add("ADX");
  return s.empty() ? "none of AVX, AVX-512, BMI, ADX" : s;
}

// The groups of instructions the presented processor has, and those that
// the profile's code must show.
std::uint8_t allowedGroups(const Features& f) {
  // IFMA is allowed together with AVX-512, as a presentation has no separate switch for it.
  return static_cast<std::uint8_t>((f.avx512 ? groupAvx512 | groupIfma : 0) |
                                   (f.avx ? groupAvx : 0) | (f.bmi ? groupBmi : 0) |
                                   (f.adx ? groupAdx : 0));
}
// Only groups that set a profile apart are demanded: "ifma+fe64" gives 16 | 8 = 24, "avx2+fe51"
// gives 2 and "portable" 0.
std::uint8_t requiredGroups(std::string_view profile) {
  std::uint8_t g = 0;
  if (profile.starts_with("ifma")) g |= groupIfma;
  if (profile.starts_with("avx2")) g |= groupAvx;
  if (profile.ends_with("fe64")) g |= groupAdx;
  return g;
}

// Runs one job and writes its report: lines to print, then "result" lines
// with the signatures (real runs), then "status pass" or "status fail".
void runJob(const Options& o, const Job& job, const ElfFile& addon, const ElfFile* symbols,
            std::FILE* out) {
  const Presentation& presentation = *findPresentation(job.profile);
  const Control* control = job.control.empty() ? nullptr : findControl(job.control);
  const std::string title =
      "trace " + job.profile + (control != nullptr ? " control " + job.control : "");
  const int runs = control != nullptr ? 2 : o.runs;
  const std::string function = control != nullptr ? control->function : "sign";
  // The host gets three arguments: itself, the addon to load and the function to call. A control
  // takes the same path with another addon and another function name.
  Session session(addon, symbols, presentation,
                  {o.host, control != nullptr ? o.controlAddon : o.addon, function});
  // The seed is the same for all jobs, so every profile signs the same inputs; main's comparison
  // of the signatures depends on it.
  const auto inputs = makeInputs(runs, o.seed);
  bool traced = true;
  std::vector<std::vector<std::uint8_t>> results;
  try {
    session.start(inputs);
    // Two calls are traced, the first with random data and the second without. A finding in the
    // first ends the job, as the runs are no longer in step.
    traced = session.traceCall(o.stepLimit);
    if (traced) {
      session.nextCall();
      traced = session.traceCall(o.stepLimit);
    }
    if (traced) results = session.finish();
  } catch (const Failure&) {
    traced = false;
  }
  const Finding& f = session.finding();
  std::vector<std::string> problems;
  if (f.kind == Finding::Kind::failure) problems.push_back(f.text);
  if (!session.chosen().empty() && session.chosen() != job.profile)
    problems.push_back("the dispatcher chose " + session.chosen() + ", not " + job.profile);
  if (f.kind != Finding::Kind::failure && session.cpuidAnswers() == 0)
    problems.push_back("the addon asked no CPUID: the profile was not presented");
  // Bits executed but not allowed. For "avx2+fe64" 2 | 4 | 8 = 14 is allowed, so a single AVX-512
  // instruction leaves 1 over and is reported.
  const std::uint8_t extra = session.groups() & ~allowedGroups(presentation.features);
  if (extra != 0)
    problems.push_back("the addon executed " + groupNames(extra) + ", which " +
                       presentation.processor + " lacks");
  const std::uint8_t missing = requiredGroups(job.profile) & ~session.groups();
  // Absence is judged only after a complete trace; one cut short by a finding may not have reached
  // the instructions in question.
  if (traced && missing != 0)
    problems.push_back("the addon executed no " + groupNames(missing) + ", which " + job.profile +
                       " uses");

  std::ostringstream report;
  const auto& steps = session.callSteps();
  u64 totalSteps = 0;
  for (u64 s : steps) totalSteps += s;
  // The steps are counted once for all runs in lockstep, so the rate multiplies them by the number
  // of runs.
  const double rate = session.seconds() > 0
                          ? static_cast<double>(totalSteps * session.runs()) / session.seconds()
                          : 0;
  char rateText[64];
  std::snprintf(rateText, sizeof rateText, "%s steps/s",
                withCommas(static_cast<u64>(rate)).c_str());
  bool pass;
  if (control == nullptr) {
    pass = traced && f.kind == Finding::Kind::none && problems.empty();
    report << title << (pass ? ": PASS" : ": FAIL") << "\n";
    if (f.kind != Finding::Kind::none && f.kind != Finding::Kind::failure)
      report << "  " << kindName(f.kind) << ": " << f.text << "\n";
    for (const std::string& p : problems) report << "  " << p << "\n";
    // Two counts mean that both calls were begun, which the line with the two figures needs.
    if (steps.size() == 2) {
      std::string modules;
      for (const auto& [name, count] : session.stepsByModule()) {
        if (count == 0) continue;
        char share[32];
        std::snprintf(share, sizeof share, " %.1f%%",
                      100.0 * static_cast<double>(count) / static_cast<double>(totalSteps));
        modules += (modules.empty() ? "" : ", ") + name + share;
      }
      report << "  " << session.runs()
             << " runs; instructions per signing: " << withCommas(steps[0]) << " with random data, "
             << withCommas(steps[1]) << " without (" << modules << "); " << rateText << "\n";
    }
    report << "  presented " << presentation.processor << " (" << session.cpuidAnswers()
           << " CPUID/XGETBV answers); the dispatcher chose "
           << (session.chosen().empty() ? "?" : session.chosen()) << "; the addon executed "
           << groupNames(session.groups());
    if (session.maskedMemorySteps() != 0)
      report << "; AVX-512 memory accesses under a mask: "
             << withCommas(session.maskedMemorySteps()) << " (each within mapped memory)";
    report << "\n";
  } else {
    // A control must fail in the expected way. Another kind of finding, no finding at all, or a
    // failure, which is entered among the problems, does not count as flagged.
    pass = f.kind == control->expected && problems.empty();
    report << title << (pass ? ": flagged" : ": NOT flagged") << "\n";
    if (f.kind != Finding::Kind::none && f.kind != Finding::Kind::failure)
      report << "  " << kindName(f.kind) << ": " << f.text << "\n";
    if (f.kind != control->expected && f.kind != Finding::Kind::failure)
      report << "  expected " << kindName(control->expected) << "\n";
    for (const std::string& p : problems) report << "  " << p << "\n";
    report << "  the dispatcher chose " << (session.chosen().empty() ? "?" : session.chosen())
           << "; " << rateText << "\n";
  }
  // The lines of the report start with "trace" or two spaces, so main can tell them from the
  // "result", "status" and "steps" lines that follow in the same file.
  std::fputs(report.str().c_str(), out);
  for (size_t r = 0; r < results.size(); ++r) {
    std::fprintf(out, "result %zu ", r);
    for (std::uint8_t b : results[r]) std::fprintf(out, "%02x", b);
    std::fprintf(out, "\n");
  }
  // main looks for this trailer; without a "status" line it takes the job to have died.
  std::fprintf(out, "status %s\nsteps %" PRIu64 " %.3f\n", pass ? "pass" : "fail",
               totalSteps * session.runs(), session.seconds());
}

std::vector<std::string> splitList(std::string_view s) {
  std::vector<std::string> out;
  // "a,b" gives two entries, an empty string none, and "a," just "a". In ",a" the first entry is
  // empty, and parseOptions then rejects it as an unknown name.
  while (!s.empty()) {
    const size_t comma = s.find(',');
    out.emplace_back(s.substr(0, comma));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
  }
  return out;
}

Options parseOptions(int argc, char** argv) {
  Options o;
  std::random_device device;
  o.seed = (u64{device()} << 32) | device();
  for (int i = 1; i < argc; ++i) {
    const std::string_view a(argv[i]);
    // Returns what follows the prefix, or nothing if the argument has another name. The prefixes
    // include the equals sign, so a name without a value is not accepted.
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (!a.starts_with(name)) return std::nullopt;
      return std::string(a.substr(name.size()));
    };
    if (auto v = value("--host="))
      o.host = *v;
    else if (auto v = value("--addon="))
      o.addon = *v;
    else if (auto v = value("--control-addon="))
      o.controlAddon = *v;
    else if (auto v = value("--symbols="))
      o.symbols = *v;
    else if (auto v = value("--profiles="))
      o.profiles = splitList(*v);
    else if (auto v = value("--controls="))
      o.controls = splitList(*v);
    else if (auto v = value("--runs="))
      o.runs = std::max(2, std::atoi(v->c_str()));
    else if (auto v = value("--jobs="))
      o.jobs = std::max(1, std::atoi(v->c_str()));
    else if (auto v = value("--seed="))
      o.seed = std::strtoull(v->c_str(), nullptr, 0);
    else if (a == "--no-pin")
      o.pin = false;
    else
      die("unknown argument " + std::string(a));
  }
  if (o.host.empty() || o.addon.empty()) die("usage: trace_check --host=FILE --addon=FILE ...");
  if (o.profiles.empty())
    for (const Presentation& p : presentations) o.profiles.push_back(p.profile);
  // Unknown names end the program here, before any job is forked, which is what allows runJob and
  // main to use the lookups without a null test.
  for (const std::string& p : o.profiles)
    if (findPresentation(p) == nullptr) die("no presentation for the profile " + p);
  if (!o.controlAddon.empty() && o.controls.empty())
    for (const Control& c : controls) o.controls.push_back(c.name);
  if (!o.controls.empty() && o.controlAddon.empty()) die("--controls needs --control-addon");
  for (const std::string& c : o.controls)
    if (findControl(c) == nullptr) die("no control " + c);
  return o;
}

// Whether this processor runs the profile at all: the presentations only
// take features away.
bool runsHere(const Presentation& p) {
  u32 r1[4], r7[4];
  __cpuid_count(1, 0, r1[0], r1[1], r1[2], r1[3]);
  __cpuid_count(7, 0, r7[0], r7[1], r7[2], r7[3]);
  // The bits of leaf 7's EBX for AVX-512 F, IFMA and VL; all three must be there.
  const bool avx512 = ((r7[1] >> 16) & 1) && ((r7[1] >> 21) & 1) && ((r7[1] >> 31) & 1);
  const bool avx = ((r1[2] >> 28) & 1) && ((r7[1] >> 5) & 1);
  const bool bmi = ((r7[1] >> 3) & 1) && ((r7[1] >> 8) & 1);
  const bool adx = (r7[1] >> 19) & 1;
  const Features& f = p.features;
  // Each term reads "not needed, or present". The portable presentation needs nothing and
  // therefore runs on any processor.
  return (!f.avx512 || avx512) && (!f.avx || avx) && (!f.bmi || bmi) && (!f.adx || adx);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parseOptions(argc, argv);
  // Must precede the first readElf use of the code and every fork, so that all jobs find the
  // decoder ready.
  if (!ZYAN_SUCCESS(ZydisDecoderInit(&decoder, ZYDIS_MACHINE_MODE_LONG_64, ZYDIS_STACK_WIDTH_64)) ||
      !ZYAN_SUCCESS(ZydisFormatterInit(&formatter, ZYDIS_FORMATTER_STYLE_ATT)) ||
      !ZYAN_SUCCESS(ZydisFormatterSetProperty(&formatter, ZYDIS_FORMATTER_PROP_HEX_UPPERCASE, 0)))
    die("cannot set up Zydis");
  const ElfFile addon = readElf(o.addon);
  std::optional<ElfFile> addonSymbols, controlAddon;
  if (!o.symbols.empty()) {
    addonSymbols = readElf(o.symbols);
    // Addresses in a symbol file fit only the code it was built with. On a mismatch the trace goes
    // on without function names, which affects messages but no result.
    if (!sameCode(addon, *addonSymbols)) {
      std::fprintf(stderr, "trace_check: %s holds other code than %s; its symbols are not used\n",
                   o.symbols.c_str(), o.addon.c_str());
      addonSymbols.reset();
    }
  }
  if (!o.controlAddon.empty()) controlAddon = readElf(o.controlAddon);

  std::vector<Job> jobs;
  for (const std::string& p : o.profiles) {
    if (!runsHere(*findPresentation(p))) {
      std::printf("trace %s: skipped (this processor does not run it)\n", p.c_str());
      continue;
    }
    jobs.push_back({p, ""});
  }
  // From here on jobs below this index are real runs and the rest controls; the starting order
  // below relies on the split.
  const size_t realJobs = jobs.size();
  for (size_t j = 0; j < realJobs; ++j)
    for (const std::string& c : o.controls) jobs.push_back({jobs[j].profile, c});
  std::printf("trace: seed %#" PRIx64 ", %zu jobs, %d at a time\n", o.seed, jobs.size(), o.jobs);
  std::fflush(stdout);

  cpu_set_t allowed;
  std::vector<int> cpus;
  // Only processors this process may use are taken. If the query fails, the list stays empty and
  // the jobs run unpinned.
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);

  struct Running {
    size_t job;
    int slot;
    std::FILE* file;
  };
  std::map<pid_t, Running> running;
  std::vector<std::string> reports(jobs.size());
  std::vector<bool> done(jobs.size(), false);
  std::vector<int> freeSlots;
  // Pushed from the highest down, so that slot 0 is on top and handed out first.
  for (int s = o.jobs - 1; s >= 0; --s) freeSlots.push_back(s);
  // The longest first, so that the last to finish are short: the real runs
  // before the controls, and the profiles in reverse order of preference
  // (the portable code takes the most instructions). Printed in the order
  // of `jobs`.
  std::vector<size_t> order;
  // With 5 real jobs and 15 controls the order is 4, 3, 2, 1, 0, then 19 down to 5. The test comes
  // before the decrement takes effect, so the unsigned index does not wrap inside the loop.
  for (size_t j = realJobs; j-- > 0;) order.push_back(j);
  for (size_t j = jobs.size(); j-- > realJobs;) order.push_back(j);
  size_t started = 0, printed = 0;
  bool allPass = true;
  u64 totalSteps = 0;
  double busySeconds = 0;
  std::map<std::string, std::vector<std::string>> resultsByRun;  // "run" -> per profile
  const auto begin = std::chrono::steady_clock::now();
  while (printed < jobs.size()) {
    while (started < jobs.size() && !freeSlots.empty()) {
      const size_t nextJob = order[started++];
      const int slot = freeSlots.back();
      freeSlots.pop_back();
      // A job reports through a file and not a pipe, so it never has to wait for a parent that
      // reads only after the job has exited.
      std::FILE* file = std::tmpfile();
      if (file == nullptr) die("tmpfile failed");
      // Output still in the buffer at the fork would exist twice, once in each process.
      std::fflush(stdout);
      const pid_t pid = fork();
      if (pid < 0) die("fork failed");
      if (pid == 0) {
        if (o.pin && !cpus.empty()) {
          cpu_set_t one;
          CPU_ZERO(&one);
          // The hosts inherit the affinity, so a job and all its runs share one processor. Slots
          // beyond the number of processors wrap around: slot 5 of 4 processors uses entry 1.
          CPU_SET(cpus[static_cast<size_t>(slot) % cpus.size()], &one);
          sched_setaffinity(0, sizeof one, &one);
        }
        const Job& job = jobs[nextJob];
        const ElfFile& file0 = job.control.empty() ? addon : *controlAddon;
        // The control addon serves as its own symbol file; the shipped one uses the separate file,
        // if it was given and matched.
        const ElfFile* symbols =
            job.control.empty() ? (addonSymbols ? &*addonSymbols : nullptr) : &*controlAddon;
        runJob(o, job, file0, symbols, file);
        // _Exit does not flush stdio buffers, so the report has to be written out first.
        std::fflush(file);
        std::_Exit(0);
      }
      running[pid] = {nextJob, slot, file};
    }
    int status = 0;
    const pid_t pid = wait(&status);
    if (pid < 0) die("wait failed");
    const auto it = running.find(pid);
    if (it == running.end()) continue;
    const Running r = it->second;
    running.erase(it);
    freeSlots.push_back(r.slot);
    // Parent and child share one file position, which the job has left at the end of its report.
    std::rewind(r.file);
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, r.file)) > 0;) text.append(buf, n);
    std::fclose(r.file);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        text.find("status pass") == std::string::npos) {
      allPass = false;
      // No "status" line means the job ended before its report was complete. A heading is put in
      // front, so that the profile or control still appears as failed in the output.
      if (text.find("status ") == std::string::npos)
        text = "trace " + jobs[r.job].profile +
               (jobs[r.job].control.empty() ? ": FAIL"
                                            : " control " + jobs[r.job].control + ": NOT flagged") +
               "\n  the tracer's job ended abnormally\n" + text;
    }
    reports[r.job] = text;
    done[r.job] = true;
    // Prints in the order of jobs, holding back reports that came early: when job 4 ends first, it
    // waits until 0 to 3 have been printed.
    while (printed < jobs.size() && done[printed]) {
      std::istringstream lines(reports[printed]);
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("result ")) {
          // Skips the seven characters of "result " and finds the space after the run number: in
          // "result 0 ab12" it is at 8, so the key is "0" and the signature text "ab12". Results
          // of controls are left out, as they come from another function.
          const size_t space = line.find(' ', 7);
          if (jobs[printed].control.empty())
            resultsByRun[line.substr(7, space - 7)].push_back(line.substr(space + 1));
        } else if (line.starts_with("steps ")) {
          unsigned long long s = 0;
          double seconds = 0;
          std::sscanf(line.c_str(), "steps %llu %lf", &s, &seconds);
          totalSteps += s;
          busySeconds += seconds;
        } else if (!line.starts_with("status ")) {
          std::printf("%s\n", line.c_str());
        }
      }
      std::fflush(stdout);
      ++printed;
    }
  }
  // Every profile signs every input to the same bytes.
  for (const auto& [run, signatures] : resultsByRun) {
    // Each list holds one entry per profile that finished its trace. A profile that did not has
    // already failed and simply adds nothing here.
    if (std::all_of(signatures.begin(), signatures.end(),
                    [&](const std::string& s) { return s == signatures[0]; }))
      continue;
    std::printf("trace: FAIL: the profiles gave different signatures for run %s\n", run.c_str());
    allPass = false;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // Steps are summed over all runs and jobs. Dividing by the jobs' own stepping time, and not by
  // the wall time, gives the speed of one job whatever --jobs was.
  std::printf("trace: %s instructions stepped in %.1f s (%s steps/s per job)\n",
              withCommas(totalSteps).c_str(), wall,
              withCommas(busySeconds > 0 ? static_cast<u64>(totalSteps / busySeconds) : 0).c_str());
  return allPass ? 0 : 1;
}
