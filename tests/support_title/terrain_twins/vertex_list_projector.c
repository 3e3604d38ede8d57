/* The plain list projector as guest code: a list of packed vertex words moved by an origin and
 * projected one after the other, each left in the scratchpad as a screen word or clip code with
 * its depth word beside it. With the screen test it tells whether any vertex may be on screen. */

#include "gte.h"
#include "projector_call.h"
#include "screen_edges.h"

static void load_vertex(const struct vertex_list_record* record, uint32_t w) {
    const uint32_t vertical = record->mode == 1 ? (w << 1) & 0x7FE : w & 0x3FF;
    const uint32_t vz = (w >> 21) + (uint32_t)record->vz_term;
    const uint32_t vxy = (((uint32_t)record->vy_term - vertical) << 16) + ((uint32_t)record->vx_term - ((w >> 10) & 0x7FF));
    gte_load_vertex(vxy, vz);
}

__attribute__((section(".text.entry"))) uint64_t project_vertex_list(const struct vertex_list_record* record,
                                                                    struct projector_context* context) {
    const uint32_t* list = (const uint32_t*)record->list;
    const uint32_t count = record->count;
    /* More vertices than the scratchpad holds: the list is not drawn. */
    if (count > VERTEX_LIST_MOST_VERTICES) return 0;
    load_vertex(record, list[0]);
    if (count == 0) return record->screen_test ? 0 : 1;

    uint32_t* out = (uint32_t*)PROJECTOR_SCREEN_WORDS;
    uint32_t clip_and = 0xFFFFFFFFu;
    for (uint32_t i = 1; i <= count; ++i) {
        gte_rtps();
        load_vertex(record, list[i]);
        const uint32_t s = gte_screen_word();
        const uint32_t d = gte_depth();
        context->result_v0 = s;
        context->result_v1 = d;
        uint32_t value = s;
        if (record->clip_codes) {
            value = s << 5;
            if (record->screen_test) value |= vertical_edges(s, context) | (outside_sideways(s, context) ? 4 : 0);
            if (record->depth_test && (int32_t)(d + (uint32_t)record->depth_bias) < 0) value |= 8;
            clip_and &= value;
        }
        out[0] = value;
        out[1] = d;
        out += 2;
    }
    return !record->screen_test || (clip_and & 15) == 0 ? 1 : 0;
}
