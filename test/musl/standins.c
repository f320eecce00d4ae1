/* Stand-ins for the three glibc-only symbols that Debian's glibc-built
 * libstdc++.a and libgcc_eh.a refer to, for the test-only libstdc++.so.6
 * that lets Bun's musl build run under musl's loader (scripts/musl-host.js).
 * Compiled against musl's headers; never part of the package. */
#define _GNU_SOURCE
#include <link.h>
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

/* libstdc++ skips atomic operations while this is nonzero: zero is always
 * correct. */
char __libc_single_threaded = 0;

/* std::random_device's default source. */
unsigned int arc4random(void) {
  unsigned int value = 0;
  if (getentropy(&value, sizeof value) != 0) __builtin_trap();
  return value;
}

/* The unwinder asks glibc for the object that holds a code address and its
 * PT_GNU_EH_FRAME; musl has dl_iterate_phdr for that. The layout is glibc's
 * for x86-64 and aarch64 (no dlfo_eh_dbase, no dlfo_eh_count). */
struct dl_find_object {
  unsigned long long dlfo_flags;
  void *dlfo_map_start;
  void *dlfo_map_end;
  void *dlfo_link_map;
  void *dlfo_eh_frame;
  unsigned long long reserved[7];
};

struct query {
  uintptr_t pc;
  struct dl_find_object *result;
};

static int visit(struct dl_phdr_info *info, size_t size, void *data) {
  struct query *query = data;
  uintptr_t low = UINTPTR_MAX, high = 0;
  void *eh_frame = NULL;
  int inside = 0;
  (void)size;
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr) *header = &info->dlpi_phdr[i];
    uintptr_t start = info->dlpi_addr + header->p_vaddr;
    if (header->p_type == PT_LOAD) {
      if (start < low) low = start;
      if (start + header->p_memsz > high) high = start + header->p_memsz;
      if (query->pc >= start && query->pc < start + header->p_memsz) inside = 1;
    }
    if (header->p_type == PT_GNU_EH_FRAME) eh_frame = (void *)start;
  }
  if (!inside) return 0;
  *query->result = (struct dl_find_object){0};
  query->result->dlfo_map_start = (void *)low;
  query->result->dlfo_map_end = (void *)high;
  query->result->dlfo_eh_frame = eh_frame;
  return 1;
}

int _dl_find_object(void *pc, struct dl_find_object *result) {
  struct query query = {(uintptr_t)pc, result};
  return dl_iterate_phdr(visit, &query) ? 0 : -1;
}
