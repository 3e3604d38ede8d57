#pragma once
// The small vector and rectangle types the markup layer and its render interfaces share.

#include <cstdint>

namespace psx::rml {

struct Vector2i {
    std::int32_t x = 0, y = 0;
    friend bool operator==(const Vector2i&, const Vector2i&) = default;
};

struct Vector2f {
    float x = 0, y = 0;
    friend bool operator==(const Vector2f&, const Vector2f&) = default;
};

// Corners p0 (top left, inclusive) and p1 (bottom right, exclusive), in pixels.
struct Rectanglei {
    Vector2i p0, p1;
    friend bool operator==(const Rectanglei&, const Rectanglei&) = default;
};

// An element's box as the view last laid it out, in context pixels.
struct Box {
    Vector2f position, size;
    bool contains(Vector2f point) const {
        return point.x >= position.x && point.y >= position.y && point.x < position.x + size.x &&
               point.y < position.y + size.y;
    }
    bool empty() const { return size.x <= 0 || size.y <= 0; }
    friend bool operator==(const Box&, const Box&) = default;
};

}  // namespace psx::rml
