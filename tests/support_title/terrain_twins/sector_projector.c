/* The terrain sector projector as guest code: every vertex of a sector moved by the sector's
 * camera-relative origin, projected by the GTE with the camera already loaded, and left in the
 * scratchpad as a screen word or clip code with its 16-bit depth. The sector word's two low bits
 * choose the near loop (bit 1), the plain loop (bit 0) or the far loop. Three kinds of projector
 * differ only in the traits below. */

#include "gte.h"
#include "projector_call.h"
#include "screen_edges.h"

struct projector_traits {
    uint32_t vertical_shift;     /* the vertical term is scaled by 1 << shift */
    uint32_t origin_register;    /* first of the three control registers with the camera */
    uint32_t refines_at_depth_0; /* a near vertex at depth 0 is re-projected too */
    uint32_t checks_overflow;    /* a GTE error marks the clip code */
    uint32_t counts_depth_when;  /* which near-loop depths the depth sum takes */
    uint32_t rejects_zero_depth; /* a near sector whose depths sum to 0 is not visible */
};

enum { COUNT_NONE = 0, COUNT_ALL = 1, COUNT_NEAR = 2 };

static const struct projector_traits kTraits[] = {
    [PROJECTOR_FIRST_TITLE_DETAIL] = {2, 13, 1, 1, COUNT_NONE, 0},
    [PROJECTOR_SHARED_DETAIL] = {3, 8, 0, 1, COUNT_ALL, 1},
    [PROJECTOR_TRANSLUCENT] = {0, 8, 0, 0, COUNT_NEAR, 1},
};

#define FAR_DEPTH 1536u
#define FINEST_DEPTH 255u
#define FINEST_REACH 255

/* The sector's position relative to the camera, one term per GTE input axis. */
struct origin {
    uint32_t vz, vx, vy;
};

struct projection {
    const struct projector_traits* traits;
    const struct origin* origin;
};

static void load_vertex(const struct projection* p, uint32_t w) {
    const uint32_t vertical = (w & 0x3FF) << p->traits->vertical_shift;
    const uint32_t vz = ((w >> 21) << 2) + p->origin->vz;
    const uint32_t vxy = ((p->origin->vy - vertical) << 16) + (p->origin->vx - (((w >> 10) & 0x7FF) << 2));
    gte_load_vertex(vxy, vz);
}

static void read_camera(uint32_t first, uint32_t camera[3]) {
    if (first == 13) {
        camera[0] = GTE_READ_CONTROL(13);
        camera[1] = GTE_READ_CONTROL(14);
        camera[2] = GTE_READ_CONTROL(15);
    } else {
        camera[0] = GTE_READ_CONTROL(8);
        camera[1] = GTE_READ_CONTROL(9);
        camera[2] = GTE_READ_CONTROL(10);
    }
}

/* The clip code of the plain loop and of far vertices in the near loop: 12 for outside left or
 * right. */
static uint32_t outside_code(uint32_t s, const struct projector_context* context) {
    return (s << 5) | vertical_edges(s, context) | (outside_sideways(s, context) ? 12 : 0);
}

static int finest_reach(int32_t mac) { return mac >= -FINEST_REACH && mac <= FINEST_REACH; }

/* A near vertex close enough is projected again with its position at sixteen times the scale. */
static uint32_t refine(const struct projection* p, uint32_t s, uint32_t d) {
    if (d > FINEST_DEPTH || (d == 0 && !p->traits->refines_at_depth_0)) return s;
    if (!finest_reach(gte_mac1()) || !finest_reach(gte_mac2())) return s;
    const uint32_t vz = gte_vz0() << 4;
    const uint32_t vxy = (gte_vxy0() << 4) & 0xFFF0FFF0u;
    gte_load_vertex(vxy, vz);
    gte_rtps();
    return gte_screen_word();
}

__attribute__((section(".text.entry"))) uint64_t project_sector(uint32_t sector_word, uint32_t kind,
                                                               struct projector_context* context) {
    const struct projector_traits* traits = &kTraits[kind];
    const uint32_t* header = (const uint32_t*)(sector_word & ~3u);
    uint32_t camera[3];
    read_camera(traits->origin_register, camera);
    const uint32_t a = header[2], b = header[3], c = header[5];
    const struct origin origin = {(a >> 14) - camera[0], camera[1] - ((a & 0xFFFF) << 2), camera[2] - (b >> 14)};
    const struct projection p = {traits, &origin};

    const uint32_t* list = header + 7 + (c >> 24);
    const uint32_t n = c & 0xFF;
    const uint32_t* end = list + 2 + n;
    const uint64_t vertex_end = (uint64_t)(uint32_t)end << 32;
    /* A count of 0 would never meet the end; more than fit would run past the scratchpad arrays. */
    if (n == 0 || n > PROJECTOR_MOST_VERTICES) return vertex_end;

    uint32_t next = list[1];
    const uint32_t* cursor = list + 2;
    uint32_t* words = (uint32_t*)PROJECTOR_SCREEN_WORDS;
    uint16_t* depths = (uint16_t*)PROJECTOR_DEPTHS;
    uint32_t clip_and = 0xFFFFFFFFu, depth_sum = 0, overflow = 0, d = 0;
    const uint32_t loop = sector_word & 3;
    load_vertex(&p, list[0]);
    do {
        gte_rtps();
        const uint32_t current = next;
        next = *cursor++;
        uint32_t s = gte_screen_word();
        d = gte_depth();
        uint32_t value;
        if (loop == 0) {
            load_vertex(&p, current);
            value = s;
            context->result_v0 = s;
            context->result_v1 = d;
        } else if ((loop & 2) == 0 || d >= FAR_DEPTH) {
            if ((loop & 2) != 0 && traits->counts_depth_when == COUNT_ALL) depth_sum += d;
            load_vertex(&p, current);
            value = outside_code(s, context);
            context->result_v0 = value;
            context->result_v1 = s & 0xFE00;
            clip_and &= value;
        } else {
            if (traits->counts_depth_when != COUNT_NONE) depth_sum += d;
            s = refine(&p, s, d);
            value = s << 5;
            if (traits->checks_overflow && (gte_flag() & 0x80000000u) != 0) {
                value |= 16;
                overflow = 1;
            }
            load_vertex(&p, current);
            value |= vertical_edges(s, context);
            if ((int16_t)(s - (uint32_t)context->left) <= 0) value |= 4;
            if ((int16_t)(s - (uint32_t)context->right) >= 0) value |= 8;
            context->result_v0 = value;
            context->result_v1 = (s << 16) - 0x2000000u;
            clip_and &= value;
        }
        *words++ = value;
        *depths++ = (uint16_t)d;
    } while (cursor != end);

    if (loop == 0) return vertex_end | 1;
    if ((loop & 2) != 0 && traits->rejects_zero_depth && d < FAR_DEPTH && (clip_and & 15) == 0 && depth_sum == 0)
        clip_and = 15;
    return vertex_end | ((clip_and & 15) == 0 ? 1 : 0) | 0x100 | (overflow << 16);
}
