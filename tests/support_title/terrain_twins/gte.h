/* The GTE as guest code reaches it: register moves and the one command the projectors use.
 * A value moved out of the GTE lands a slot late, so every move out waits one instruction; a
 * command waits two after the last move in. */
#ifndef TERRAIN_TWINS_GTE_H
#define TERRAIN_TWINS_GTE_H

#include <stdint.h>

#define GTE_READ_DATA(reg)                                                    \
    ({                                                                        \
        uint32_t value_;                                                      \
        __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(value_));         \
        value_;                                                               \
    })
#define GTE_READ_CONTROL(reg)                                                 \
    ({                                                                        \
        uint32_t value_;                                                      \
        __asm__ volatile("cfc2 %0, $" #reg "\n\tnop" : "=r"(value_));         \
        value_;                                                               \
    })
#define GTE_WRITE_DATA(reg, value) __asm__ volatile("mtc2 %0, $" #reg : : "r"((uint32_t)(value)))

static inline void gte_load_vertex(uint32_t vxy, uint32_t vz) {
    GTE_WRITE_DATA(0, vxy);
    GTE_WRITE_DATA(1, vz);
}

static inline void gte_rtps(void) { __asm__ volatile("nop\n\tnop\n\tc2 0x0180001"); }

static inline uint32_t gte_screen_word(void) { return GTE_READ_DATA(14); } /* SXY2 */
static inline uint32_t gte_depth(void) { return GTE_READ_DATA(19); }       /* SZ3 */
static inline int32_t gte_mac1(void) { return (int32_t)GTE_READ_DATA(25); }
static inline int32_t gte_mac2(void) { return (int32_t)GTE_READ_DATA(26); }
static inline uint32_t gte_vxy0(void) { return GTE_READ_DATA(0); }
static inline uint32_t gte_vz0(void) { return GTE_READ_DATA(1); }
static inline uint32_t gte_flag(void) { return GTE_READ_CONTROL(31); }

#endif
