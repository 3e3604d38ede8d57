/* How the tests call the guest projectors, shared by the guest code and the host side that lays
 * the calls out. The projector: a0 the sector word, a1 the projector's kind, a2 the context; the
 * vertex-list projector: a0 the list record, a1 the context. Both return their result in v0 and
 * v1 (the vertex-list projector: 1 or 0, and 0) and keep the pass's two register mirrors in the
 * context. */
#ifndef TERRAIN_TWINS_PROJECTOR_CALL_H
#define TERRAIN_TWINS_PROJECTOR_CALL_H

#include <stdint.h>

enum projector_kind {
    PROJECTOR_FIRST_TITLE_DETAIL = 0,
    PROJECTOR_SHARED_DETAIL = 1,
    PROJECTOR_TRANSLUCENT = 2,
};

/* What a projector reads of the pass's draw context, and the v0 and v1 mirrors it updates. */
struct projector_context {
    int32_t left, right; /* X values */
    int32_t top, bottom; /* whole screen words */
    uint32_t result_v0, result_v1;
};

struct vertex_list_record {
    uint32_t list;  /* guest address of the packed vertex words */
    uint32_t count;
    int32_t vz_term, vx_term, vy_term;
    uint8_t clip_codes, screen_test, depth_test, mode;
    int32_t depth_bias;
};

#define PROJECTOR_SCREEN_WORDS 0x1F800000u
#define PROJECTOR_DEPTHS 0x1F8002A8u
#define PROJECTOR_MOST_VERTICES 170u
#define VERTEX_LIST_MOST_VERTICES 128u /* eight bytes each fill the scratchpad */

#endif
