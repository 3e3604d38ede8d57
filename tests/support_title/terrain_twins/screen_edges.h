/* The edge bits of a clip code that every projector computes alike. */
#ifndef TERRAIN_TWINS_SCREEN_EDGES_H
#define TERRAIN_TWINS_SCREEN_EDGES_H

#include "projector_call.h"

/* Bits 0 and 1: at or above the top, at or below the bottom, by whole screen words. */
static inline uint32_t vertical_edges(uint32_t s, const struct projector_context* context) {
    uint32_t bits = 0;
    if ((int32_t)(s - (uint32_t)context->top) <= 0) bits |= 1;
    if ((int32_t)(s - (uint32_t)context->bottom) >= 0) bits |= 2;
    return bits;
}

/* X, the signed low half of the screen word, left of the screen or at or past its right edge. */
static inline int outside_sideways(uint32_t s, const struct projector_context* context) {
    const int32_t x = (int16_t)s;
    return x < context->left || x >= context->right;
}

#endif
