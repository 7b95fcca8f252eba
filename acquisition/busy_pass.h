// The count-down of one busy pass, shared by the sampler and the benchmark
// that checks its speed wherever the code lands. Internal to acquisition.
#pragma once

#include <cstdint>

namespace acquisition::detail {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HIVE_BUSY_PASS_IN_ASSEMBLY 1
// From 8000 down to 0 with the counter in memory, a load and a store per step as
// the compiled volatile loop had. The loop starts a 64-byte line: where the linker
// puts the function (and so where a rebuild moves the loop) no longer decides how
// the processor's front end fetches it, and with it the sampling rate of a real
// converter. `head` is placed before the loop and lets a benchmark move the code.
#define HIVE_BUSY_COUNT_DOWN(head, align)                                                          \
    head "movl %[n], %%eax\n\t"                                                                    \
         "testl %%eax, %%eax\n\t"                                                                  \
         "jle 2f\n\t" align "1:\n\t"                                                               \
         "movl %[n], %%eax\n\t"                                                                    \
         "subl $1, %%eax\n\t"                                                                      \
         "movl %%eax, %[n]\n\t"                                                                    \
         "movl %[n], %%eax\n\t"                                                                    \
         "testl %%eax, %%eax\n\t"                                                                  \
         "jg 1b\n"                                                                                 \
         "2:\n\t"
#define HIVE_BUSY_LOOP_ALIGN ".p2align 6\n\t"
#endif

constexpr std::int32_t kBusySteps = 8000;

// One pass, not counted: what the sampler's BusyPass runs, and what the pace
// measurement runs on a thread of its own. A shortened pass counts down from
// `steps` instead, in the same loop.
inline void CountDown(std::int32_t steps = kBusySteps) {
    std::int32_t n = steps;
#ifdef HIVE_BUSY_PASS_IN_ASSEMBLY
    asm volatile(HIVE_BUSY_COUNT_DOWN("", HIVE_BUSY_LOOP_ALIGN) : [n] "+m"(n) : : "eax", "cc");
#else
    // volatile keeps every step of the count-down in the executable.
    volatile std::int32_t& v = n;
    while (v > 0)
        v = v - 1;
#endif
}

} // namespace acquisition::detail
